#include "rendezvous/JingleManager.h"

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "rendezvous/JingleClient.h"
#include "rendezvous/JingleTunnel.h"

namespace pellam::rendezvous {

JingleManager::JingleManager(ServerManager& sm, platform::Defaults& defaults)
    : m_sm(sm), m_jingleClient(std::make_unique<JingleClient>(sm, sm.chatAccount(), defaults)) {}

JingleManager::~JingleManager() = default;

JingleManager& JingleManager::sharedManager() {
    // Made on first use on the main thread and never destroyed: the shell's tabs refer to it
    // until the window goes. The program's ordered quit ends its bridge's worker thread
    // (JingleClient::shutdown) before then, so no static destructor meets a running worker.
    static JingleManager* manager =
        new JingleManager(ServerManager::sharedManager(), platform::Defaults::standard());
    return *manager;
}

const QString& JingleManager::jingleUsername() const {
    return m_sm.chatAccount().jingleUsername();
}

void JingleManager::setJingleUsername(QString username) {
    m_sm.chatAccount().setJingleUsername(std::move(username));
}

const platform::Secret& JingleManager::jinglePassword() const {
    return m_sm.chatAccount().jinglePassword();
}

void JingleManager::setJinglePassword(platform::Secret password) {
    m_sm.chatAccount().setJinglePassword(std::move(password));
}

bool JingleManager::jingleSavePassword() const {
    return m_sm.chatAccount().jingleSavePassword();
}

void JingleManager::setJingleSavePassword(bool save) {
    m_sm.chatAccount().setJingleSavePassword(save);
}

std::unique_ptr<RendezvousTunnel> JingleManager::connectToServer(const ServerInfo& record,
                                                                 std::function<void()> failed) {
    if (record.xmppJid().isEmpty())
        return nullptr;
    return m_jingleClient->createTunnelForJid(record.xmppJid(), std::move(failed));
}

void JingleManager::loginout() {
    switch (m_jingleClient->loginState()) {
        case JingleClient::SignedOut:
            m_jingleClient->login();
            break;
        case JingleClient::SigningIn:
        case JingleClient::SignedIn:
            m_jingleClient->disconnect();
            break;
        default:
            break;  // signing out: the end is on its way
    }
}

}  // namespace pellam::rendezvous
