// The settings screens' logic on a store in a fresh folder (StoreFixture), with services that
// record what the screens ask of the session controller and the browser, a display that records
// what the logic asks of its widget, and a one-line-per-row description of the sections shown:
//   "# Server Information"          a section (with its header, if any)
//   "Name [Office] ?Description"    a text field with its text and placeholder (* when secure)
//   "Address = office.lan:3389 >"   a row with its detail text; ">" a disclosure, "v" a checkmark
//   "SSH Proxy (on)"                a switch; "(-)" after a row that takes no input
//   "~ footer text"                 the section's footer
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/StoreFixture.h"
#include "shell/settings/ServerViewDisplay.h"
#include "shell/settings/ServerViewGenericDetailController.h"
#include "shell/settings/ServerViewServices.h"

namespace pellam::test {

class RecordingServerViewDisplay : public ServerViewDisplay {
public:
    std::vector<std::string> take() { return std::exchange(m_lines, {}); }
    // What the logic pushed, last first.
    std::vector<std::shared_ptr<ServerViewGenericDetailController>> pushed;

    void reloadData() override { add("reload"); }
    void focusField(int tag) override { add("focus " + std::to_string(tag)); }
    void pushServerView(std::shared_ptr<ServerViewGenericDetailController> screen) override {
        add("push " + screen->title().toStdString());
        pushed.insert(pushed.begin(), std::move(screen));
    }
    void popServerView() override { add("pop"); }
    void showAlert(const QString& title, const QString&) override {
        add("alert " + title.toStdString());
    }
    void askToDeleteServer() override { add("askToDelete"); }

private:
    void add(std::string line) {
        // Reloads come in runs; one line says the table was shown again.
        if (line == "reload" && !m_lines.empty() && m_lines.back() == "reload")
            return;
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> m_lines;
};

inline std::vector<std::string> describe(const std::vector<platform::TableSection>& sections) {
    using platform::TableRow;
    std::vector<std::string> lines;
    for (const platform::TableSection& s : sections) {
        lines.push_back(s.header.isEmpty() ? "#" : "# " + s.header.toStdString());
        for (const TableRow& r : s.rows) {
            std::string line = r.text.toStdString();
            switch (r.kind) {
                case TableRow::Kind::Plain:
                    if (!r.detailText.isEmpty())
                        line += " = " + r.detailText.toStdString();
                    break;
                case TableRow::Kind::Switch:
                    line += r.switchOn ? " (on)" : " (off)";
                    break;
                case TableRow::Kind::TextField:
                    line += " [" + r.fieldText.toStdString() + "]";
                    line += (r.secureTextEntry ? " *" : " ?") + r.placeholder.toStdString();
                    break;
                case TableRow::Kind::Slider:
                    line += " <" + std::to_string(r.sliderValue) + "/" +
                            std::to_string(r.sliderMaximum) + ">";
                    break;
                case TableRow::Kind::Button:
                    line = "button " + line;
                    break;
            }
            if (r.accessory == TableRow::Accessory::DisclosureIndicator)
                line += " >";
            else if (r.accessory == TableRow::Accessory::Checkmark)
                line += " v";
            if (!r.enabled)
                line += " (-)";
            lines.push_back(line);
        }
        if (!s.footer.isEmpty())
            lines.push_back("~ " + s.footer.toStdString());
    }
    return lines;
}

class SettingsFixture : public StoreFixture {
protected:
    SettingsFixture() {
        start();
        m_services.store = m_store.get();
        m_services.connectToServer = [this](const std::shared_ptr<ServerInfo>& s) {
            m_calls.push_back("connect " + s->name().toStdString());
        };
        m_services.sessionConnected = [this] { return m_sessionConnected; };
        m_services.incorrectSSHPassword = [this] { return m_incorrectSSHPassword; };
        m_services.deviceOrientation = [this] { return m_orientation; };
        m_services.openUrl = [this](const QUrl& url) {
            m_calls.push_back("openUrl " + url.toString().toStdString());
        };
    }

    // Restarts the store, as a new process would, and points the services at the new one, once
    // the secret store has given the records their passwords.
    ServerManager& restart() {
        m_services.store = &start();
        EXPECT_TRUE(m_store->flush());
        return *m_store;
    }

    // The logic of a screen for the record, shown on the recording display.
    template <class Screen>
    std::shared_ptr<Screen> open(const std::shared_ptr<ServerInfo>& record) {
        auto screen = std::make_shared<Screen>(m_services);
        screen->setDisplay(&m_display);
        screen->setServer(record);
        m_display.take();
        return screen;
    }

    // A saved manual computer.
    std::shared_ptr<ServerInfo> savedServer(const QString& name) {
        auto s = makeServer(name, ServerTypeManual);
        EXPECT_TRUE(m_store->saveServer(s));
        return s;
    }

    // The saved record of that name after a restart, or nothing.
    std::shared_ptr<ServerInfo> reloaded(const QString& name) {
        for (const auto& s : m_store->manualServerList()) {
            if (s->name() == name)
                return s;
        }
        return nullptr;
    }

    std::vector<std::string> takeCalls() { return std::exchange(m_calls, {}); }

    ServerViewServices m_services;
    RecordingServerViewDisplay m_display;
    std::vector<std::string> m_calls;
    bool m_sessionConnected = false;
    bool m_incorrectSSHPassword = false;
    int m_orientation = 1;
};

}  // namespace pellam::test
