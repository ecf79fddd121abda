// A server store in a fresh folder (StoreFixture), shell services that record what the tabs ask
// of the session controller and the browser, and a display that records what a tab asks of its
// list as lines of text ("insertRow 1 0", "open Office back=Cancel").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/StoreFixture.h"
#include "shell/base/ShellServices.h"
#include "shell/tabs/ServerTabDisplay.h"

namespace pellam::test {

// Turns each display call into one text line, so tests can compare a whole sequence of list
// updates at once.
class RecordingDisplay : public ServerTabDisplay {
public:
    // Returns the lines gathered so far and empties the list, so each check sees only what
    // happened since the previous take.
    std::vector<std::string> take() { return std::exchange(m_lines, {}); }
    const std::vector<ServerViewRequest>& opened() const { return m_opened; }

    void reloadData() override { add("reload"); }
    void beginUpdates() override { add("begin"); }
    void endUpdates() override { add("end"); }
    void insertSection(int s) override { add("insertSection " + std::to_string(s)); }
    void deleteSection(int s) override { add("deleteSection " + std::to_string(s)); }
    void insertRow(platform::IndexPath p) override { add("insertRow " + text(p)); }
    void deleteRow(platform::IndexPath p) override { add("deleteRow " + text(p)); }
    void updateRow(platform::IndexPath p) override { add("updateRow " + text(p)); }
    // Keeps the full request for later checks. The line gets title= and back= parts only when
    // those strings are non-empty, for example "open Office back=Cancel".
    void openServerView(const ServerViewRequest& r) override {
        m_opened.push_back(r);
        add("open " + r.server->name().toStdString() +
            (r.title.isEmpty() ? "" : " title=" + r.title.toStdString()) +
            (r.backButtonTitle.isEmpty() ? "" : " back=" + r.backButtonTitle.toStdString()));
    }
    void openOptions() override { add("options"); }

private:
    static std::string text(platform::IndexPath p) {
        return std::to_string(p.section) + " " + std::to_string(p.row);
    }
    void add(std::string line) { m_lines.push_back(std::move(line)); }

    std::vector<std::string> m_lines;
    std::vector<ServerViewRequest> m_opened;
};

// Wires the shell services to lambdas that record each call as text in m_calls instead of
// connecting, browsing or opening a browser.
class ShellFixture : public StoreFixture {
protected:
    ShellFixture() {
        // connectSoon and connectNow both record the server in m_connected. Only the recorded text
        // tells them apart.
        m_services.connectSoon = [this](const std::shared_ptr<ServerInfo>& s) {
            m_calls.push_back("connectSoon " + s->name().toStdString());
            m_connected = s;
        };
        m_services.connectNow = [this](const std::shared_ptr<ServerInfo>& s) {
            m_calls.push_back("connectNow " + s->name().toStdString());
            m_connected = s;
        };
        m_services.startLookingForBonjourServers = [this] { m_calls.push_back("startBrowsing"); };
        m_services.stopLookingForBonjourServers = [this] { m_calls.push_back("stopBrowsing"); };
        m_services.openUrl = [this](const QUrl& url) {
            m_calls.push_back("openUrl " + url.toString().toStdString());
        };
        // The launch URL is handed out once: the call leaves an empty QUrl behind, so a second
        // call returns nothing.
        m_services.takeLaunchUrl = [this] { return std::exchange(m_launchUrl, QUrl()); };
    }
    std::vector<std::string> takeCalls() { return std::exchange(m_calls, {}); }

    ShellServices m_services;
    QUrl m_launchUrl;
    std::vector<std::string> m_calls;
    // The server passed to the latest connectSoon or connectNow call, or null if neither was
    // called.
    std::shared_ptr<ServerInfo> m_connected;
};

}  // namespace pellam::test

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
