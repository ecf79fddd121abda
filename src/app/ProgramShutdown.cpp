/*
 * Runs the three bounded teardown steps in a fixed order (sessions, then SSH tunnels, then the
 * rendezvous worker) and notes any step that overran without stopping early, so each later step
 * still runs. It then delivers what those threads posted to the main thread.
 */
#include "app/ProgramShutdown.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>

#include "core/session/ConnectionController.h"
#include "core/ssh/SSHManager.h"
#include "rendezvous/JingleClient.h"

namespace pellam {

namespace {

Q_LOGGING_CATEGORY(lcShutdown, "pellam.shutdown")

}  // namespace

ProgramShutdown::ProgramShutdown(ConnectionController& controller, SSHManager& ssh,
                                 rendezvous::JingleClient& chat)
    : m_controller(controller), m_ssh(ssh), m_chat(chat) {}

bool ProgramShutdown::run() {
    // Any one step that overran makes the whole answer false, which tells the caller to skip
    // destruction.
    bool ended = true;
    if (!m_controller.endSessionsForQuit(kSessionBound)) {
        qCWarning(lcShutdown) << "a session thread did not end in time";
        ended = false;
    }
    if (!m_ssh.endTunnels(kTunnelBound)) {
        qCWarning(lcShutdown) << "an SSH thread did not end in time";
        ended = false;
    }
    if (!m_chat.shutdown()) {
        qCWarning(lcShutdown) << "the rendezvous worker did not end in time";
        ended = false;
    }
    // The threads' last words (a session let go of, the chat connection's close) and the session
    // screen's deferred deletion.
    QCoreApplication::sendPostedEvents();
    // This second pass names QEvent::DeferredDelete explicitly, so deleteLater() requests run
    // although the event loop no longer turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ended;
}

}  // namespace pellam
