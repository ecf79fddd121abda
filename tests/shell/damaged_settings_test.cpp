// The program on a damaged settings file, as a user meets it: the application starts on the file
// and shows once, as an alert, what it found; a new computer is then saved with its settings
// screen's "Save Server" (the screen a launch URL of the computer opens); and afterwards nothing
// the program could not read is lost or written over: it is still in the file as it was, or in
// the copy the alert named.
// Each "Save Server" writes the file once (not at all while the file cannot be read), and a start
// and a quit that change nothing write it not at all, as the file system's own notifications
// count it. The new computer comes with a password, which goes to the secrets file beside the
// settings (secrets.json, where no Secret Service answers): one that cannot be kept there is said,
// never shown as saved, and a damaged secrets file is kept aside and said.
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "platform/storage/Defaults.h"
#include "platform/storage/FileSecretStore.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/GroupedTable.h"
#include "platform/widgets/NavigationStack.h"
#include "rendezvous/JingleManager.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/ShellFixture.h"
#include "shell/settings/ServerViewOpener.h"
#include "shell/settings/ServerViewScreen.h"
#include "shell/tabs/ServerListController.h"
#include "shell/tabs/ServerTabView.h"

namespace pellam::test {
namespace {

using platform::Alert;

// The bytes of a file; "" for anything else (a folder).
std::string readBytes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Counts the writes of one file in a folder: renames onto it (the program's atomic writes) and
// writes into it in place.
class FileWrites {
public:
    FileWrites(const std::string& folder, std::string name)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(std::move(name)) {
        ::inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileWrites() { ::close(m_fd); }
    // The writes since the last call.
    int take() {
        int writes = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name)
                    ++writes;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return writes;
    }

private:
    int m_fd;
    std::string m_name;
};

// One computer of the manual list as a record dictionary in the file's own form.
std::string manualRecord(int i, const std::string& name) {
    return "\"manualServer" + std::to_string(i) + "\": {\"name\": \"" + name +
           "\", \"address\": \"" + name +
           ".lan\", \"port\": 3389, \"serverType\": 0, "
           "\"oldPublicKey\": {\"$bytes\": \"AAECAwQFBgcICQoLDA0ODw==\"}, "
           "\"encodingsArray\": [6, 16, 5], \"controlsEnabled\": true}";
}

// The secrets file beside a settings file.
std::string secretsOf(const std::string& defaultsFile) {
    return defaultsFile.substr(0, defaultsFile.rfind('/')) + "/secrets.json";
}

std::string fileWith(const std::string& manualList, const std::string& more = {}) {
    return "{\"lastSavedVersion\": 200, \"manualServerList\": " + manualList + more + "}";
}

// A valid file of 50 MB in the program's own form: records of every key, with a pinned key.
constexpr int kLargeCount = 23200;
std::string largeFile() {
    ServerInfo record;
    record.setName(QStringLiteral("NAME"));
    record.setAddress(QStringLiteral("10.0.0.1"));
    record.setOldPublicKey(QByteArray(270, 'k'));
    record.setRdpStartupAppPath(QStringLiteral("C:\\Program Files\\Tools\\tool.exe"));
    QByteArray one =
        QJsonDocument(platform::Defaults::jsonOf(record.serverToDictionary())->toObject())
            .toJson(QJsonDocument::Indented);
    one.chop(1);                      // its last line break
    one.replace("\n", "\n        ");  // as deep as the program writes it
    const qsizetype name = one.indexOf("NAME");
    std::string text = "{\n    \"lastSavedVersion\": 200,\n    \"manualServerList\": {\n";
    text.reserve(static_cast<std::size_t>(kLargeCount) * static_cast<std::size_t>(one.size() + 40));
    for (int i = 0; i < kLargeCount; ++i) {
        text += (i ? ",\n        \"manualServer" : "        \"manualServer") + std::to_string(i) +
                "\": " + one.left(name).toStdString() + "pc" + std::to_string(100000 + i) +
                one.mid(name + 4).toStdString();
    }
    return text + "\n    }\n}\n";
}

enum class Where {
    Nowhere,    // nothing was there to keep
    InTheFile,  // the file is as it was, untouched
    KeptCopy,   // a defaults.json.kept-* copy, named in the alert
    SetAside,   // the file renamed to defaults.json.bad-*, named in the alert
    SecretsSetAside,  // secrets.json renamed to secrets.json.bad-*, named in the alert
};

struct Case {
    const char* why;
    std::function<void(const std::string& file)> make;
    bool unreadable;     // loaded as a user who may not read the file
    const char* title;   // of the alert at the start; nullptr: none
    const char* saying;  // a part of its message
    QStringList listed;  // the computers listed at the start (at most the first three)
    int listedCount;
    Where original;   // where the file as it was is afterwards
    bool saves;       // "Save Server" files the new computer
    int listedAfter;  // the computers listed at the next start, readable again
    // The file the program writes, in the case's folder (another where defaults.json is a link).
    const char* written = "defaults.json";
    // More to check at the first start, and once the program has ended.
    std::function<void(const ServerManager&)> atStart = {};
    std::function<void(const std::string& folder)> afterwards = {};
    // The alert after "Save Server" when the new computer's password is not kept; nullptr: none.
    const char* passwordTitle = nullptr;
};

class DamagedSettings : public ShellFixture {
protected:
    ~DamagedSettings() override { stopProgram(); }

    // The application as main() makes it, on the store of the configuration folder, with the
    // real settings screens; an unreadable file is read as the user "nobody" (root reads all).
    void startProgram(bool unreadable) {
        const bool asNobody = unreadable && ::geteuid() == 0;
        if (asNobody)
            ::setfsuid(65534);  // this thread only, for the load
        // As the program keeps passwords where no Secret Service answers: beside the settings.
        m_store.reset();
        m_defaults = std::make_unique<platform::Defaults>(m_path);
        m_fileSecrets = std::make_unique<platform::FileSecretStore>(
            QFileInfo(m_path).absolutePath() + QStringLiteral("/secrets.json"));
        m_store = std::make_unique<ServerManager>(*m_defaults, *m_fileSecrets, m_center, [] {});
        if (asNobody)
            ::setfsuid(0);
        m_viewServices.store = m_store.get();
        m_viewServices.connectToServer = [](const std::shared_ptr<ServerInfo>&) {};
        m_viewServices.sessionConnected = [] { return false; };
        m_viewServices.incorrectSSHPassword = [] { return false; };
        m_viewServices.deviceOrientation = [] { return 1; };
        m_jm = std::make_unique<rendezvous::JingleManager>(*m_store, defaults());
        m_delegate = std::make_unique<QuendelAppDelegate>(*m_store, m_center, defaults(), *m_jm);
        m_opener = std::make_unique<ServerViewOpener>(
            m_viewServices, [this] { return m_delegate->nav(); }, [] { return nullptr; });
        ShellServices& services = m_delegate->services();
        services.connectSoon = m_services.connectSoon;
        services.startLookingForBonjourServers = [] {};
        services.stopLookingForBonjourServers = [] {};
        services.serverViews = m_opener.get();
        // Not the Manual tab: it would draw every row of the 50 MB file's 28,000.
        m_store->setSelectedServerTab(ServerListController::DiscoveredTab);
        m_delegate->applicationDidFinishLaunching();
        settle();
    }
    // Once the secret store has answered what was asked of it, and its notices are on screen.
    void settle() {
        ASSERT_TRUE(m_store->flush());
        QCoreApplication::processEvents();
    }
    void stopProgram() {
        for (Alert* alert : Alert::visibleAlerts()) alert->answer(0);
        if (m_delegate)
            m_delegate->applicationWillTerminate();
        m_delegate.reset();
        m_opener.reset();
        m_jm.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A launch URL of a computer that is not saved opens its settings screen; "Save Server".
    void saveNewComputer(const QString& name) {
        m_delegate->handleOpenURL(QUrl(
            QStringLiteral("pellam://user:%1-pw@%1.lan?name=%2").arg(name.toLower(), name)));
        QCoreApplication::processEvents();
        auto* screen = dynamic_cast<ServerViewScreen*>(m_delegate->nav()->topScreen());
        ASSERT_NE(nullptr, screen);
        QPushButton* save = screen->table().rowWidget({2, 0})->findChild<QPushButton*>();
        ASSERT_NE(nullptr, save);
        ASSERT_EQ("Save Server", save->text().toStdString());
        save->click();
        // The turn of the loop ends: what it changed is written.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }

    std::shared_ptr<ServerInfo> listed(const QString& name) const {
        for (const auto& s : m_store->manualServerList()) {
            if (s->name() == name)
                return s;
        }
        return nullptr;
    }

    QStringList manualNames(int at_most) const {
        QStringList names;
        for (const auto& s : m_store->manualServerList()) {
            if (names.size() == at_most)
                break;
            names << s->name();
        }
        return names;
    }

    // The file in the folder whose name starts with prefix, or "".
    static std::string fileStartingWith(const std::string& folder, const std::string& prefix) {
        for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files)) {
            if (name.startsWith(QString::fromStdString(prefix)))
                return folder + "/" + name.toStdString();
        }
        return {};
    }

    ServerViewServices m_viewServices;
    std::unique_ptr<platform::FileSecretStore> m_fileSecrets;
    std::unique_ptr<rendezvous::JingleManager> m_jm;
    std::unique_ptr<QuendelAppDelegate> m_delegate;
    std::unique_ptr<ServerViewOpener> m_opener;
};

TEST_F(DamagedSettings, TheProgramStartsSaysWhatItFoundAndLosesNothing) {
    const std::string office = manualRecord(0, "Office");
    const std::string kept = manualRecord(1, "Kept");
    // clang-format off
    const Case kCases[] = {
        {"a list of the wrong type: an array where a dictionary belongs",
         [&](const std::string& f) {
             writeBytes(f, fileWith("[{\"name\": \"A\"}, {\"name\": \"B\"}]",
                                    ", \"bonjourServerList\": {\"bonjourServer0\": {\"name\": "
                                    "\"Den\", \"soulname\": \"den\", \"serverType\": 1}}"));
         },
         false, "Some Computers Not Listed", "2 computers in", {}, 0,
         Where::KeptCopy, true, 1},
        {"a record of the wrong type: a text where a dictionary belongs",
         [&](const std::string& f) {
             writeBytes(f, fileWith("{\"manualServer9\": \"a computer\", " + office + "}"));
         },
         false, "Some Computers Not Listed", "One computer in", {"Office"}, 1,
         Where::KeptCopy, true, 2},
        {"values of the wrong type",
         [&](const std::string& f) {
             writeBytes(f, fileWith("{" + office +
                                    ", \"manualServer5\": {\"name\": \"L\", \"address\": "
                                    "[\"10.0.0.1\"]}, \"manualServer6\": {\"name\": \"P\", "
                                    "\"port\": \"abc\"}, \"manualServer7\": {\"name\": \"K\", "
                                    "\"oldPublicKey\": 5}, \"manualServer8\": {\"name\": \"E\", "
                                    "\"encodingsArray\": \"zzz\"}}",
                                    ", \"onlyShowReachable\": \"maybe\""));
         },
         false, "Some Computers Not Listed", "4 computers in", {"Office"}, 1,
         Where::KeptCopy, true, 2},
        {"truncated",
         [&](const std::string& f) {
             const std::string whole = fileWith("{" + office + ", " + kept + "}");
             writeBytes(f, whole.substr(0, whole.size() / 2));
         },
         false, "Settings File Damaged", "is damaged (not JSON", {}, 0,
         Where::SetAside, true, 1},
        {"not JSON", [](const std::string& f) { writeBytes(f, "manualServerList = Office\n"); },
         false, "Settings File Damaged", "is damaged (not JSON", {}, 0,
         Where::SetAside, true, 1},
        {"empty", [](const std::string& f) { writeBytes(f, ""); },
         false, "Settings File Empty", "is empty", {}, 0,
         Where::Nowhere, true, 1},
        {"unreadable (mode 000)",
         [&](const std::string& f) {
             writeBytes(f, fileWith("{" + office + "}"));
             ::chmod(f.c_str(), 0);
             ::chmod(f.substr(0, f.rfind('/')).c_str(), 0711);  // the folder may be searched
         },
         true, "Computers Cannot Be Saved", "cannot be read (Permission denied)", {}, 0,
         Where::InTheFile, false, 1},
        {"a folder in its place", [](const std::string& f) { ::mkdir(f.c_str(), 0700); },
         false, "Computers Cannot Be Saved", "cannot be read (Is a directory)", {}, 0,
         Where::InTheFile, false, 0},
        {"a valid file of 50 MB", [](const std::string& f) { writeBytes(f, largeFile()); },
         false, nullptr, "", {"pc100000", "pc100001", "pc100002"}, kLargeCount,
         Where::InTheFile, true, kLargeCount + 1},
        // Files that another program wrote, or a dotfile manager put in place.
        {"a record's key twice in its list: the reader keeps the last",
         [&](const std::string& f) {
             writeBytes(f, fileWith("{" + office + ", " + manualRecord(1, "Beta") + ", " +
                                    manualRecord(1, "Gamma") + "}"));
         },
         false, "Some Computers Not Listed",
         "It holds \"manualServer1\" in \"manualServerList\" more than once", {"Gamma", "Office"},
         2, Where::KeptCopy, true, 3},
        {"a list's key twice: the first list's computers would go",
         [&](const std::string& f) {
             writeBytes(f, "{\"lastSavedVersion\": 200, \"manualServerList\": {" +
                               manualRecord(0, "Beta") + ", " + manualRecord(1, "Delta") +
                               "}, \"manualServerList\": {" + office + "}}");
         },
         false, "Some Computers Not Listed", "2 computers in", {"Office"}, 1, Where::KeptCopy,
         true, 2},
        {"a record without most keys takes a new record's values",
         [](const std::string& f) {
             writeBytes(f, fileWith("{\"manualServer0\": {\"name\": \"Bare\", \"address\": "
                                    "\"bare.lan\"}}"));
         },
         false, nullptr, "", {"Bare"}, 1, Where::InTheFile, true, 2, "defaults.json",
         [](const ServerManager& sm) {
             const ServerInfo& bare = *sm.manualServerList().front();
             EXPECT_EQ(800, bare.screenWidth());
             EXPECT_EQ(600, bare.screenHeight());
             EXPECT_EQ(3389, bare.port());
             EXPECT_TRUE(bare.controlsEnabled());
         }},
        {"a symbolic link to the file elsewhere (a dotfile manager's)",
         [&](const std::string& f) {
             const std::string folder = f.substr(0, f.rfind('/'));
             ASSERT_EQ(0, ::mkdir((folder + "/dotfiles").c_str(), 0700));
             writeBytes(folder + "/dotfiles/pellam.json", fileWith("{" + office + "}"));
             ASSERT_EQ(0, ::symlink("dotfiles/pellam.json", f.c_str()));
         },
         false, nullptr, "", {"Office"}, 1, Where::InTheFile, true, 2, "dotfiles/pellam.json", {},
         [](const std::string& folder) {
             struct stat st {};
             ASSERT_EQ(0, ::lstat((folder + "/defaults.json").c_str(), &st));
             EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
         }},
        // The secrets file beside a sound settings file.
        {"secrets.json unwritable: a folder in its place",
         [&](const std::string& f) {
             writeBytes(f, fileWith("{" + office + "}"));
             ::mkdir(secretsOf(f).c_str(), 0700);
         },
         false, "Passwords Not Read", "secrets.json cannot be read (Is a directory)", {"Office"}, 1,
         Where::InTheFile, true, 2, "defaults.json", {}, {}, "Password Not Saved"},
        {"secrets.json damaged: not JSON",
         [&](const std::string& f) {
             writeBytes(f, fileWith("{" + office + "}"));
             writeBytes(secretsOf(f), "{\"PellamDesktopPassword\": {\"manualServer/office\": ");
         },
         false, "Passwords File Damaged", "secrets.json is damaged (not JSON", {"Office"}, 1,
         Where::SecretsSetAside, true, 2},
    };
    // clang-format on
    int number = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        // Each case in a folder of its own; the fixture's store uses the file in it.
        const std::string folder = m_dir.file("case" + std::to_string(++number));
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
        const std::string file = folder + "/defaults.json";
        m_path = QString::fromStdString(file);
        if (c.unreadable)
            ::chmod(m_dir.path().c_str(), 0711);
        c.make(file);
        const std::string original = readBytes(file);
        const std::string originalSecrets = readBytes(secretsOf(file));
        struct stat before {};
        ::stat(file.c_str(), &before);

        startProgram(c.unreadable);
        const QList<Alert*> alerts = Alert::visibleAlerts();
        const QString shownFile = QDir::toNativeSeparators(m_path);
        if (c.title) {
            ASSERT_EQ(1, alerts.size());
            EXPECT_EQ(c.title, alerts[0]->spec().title.toStdString());
            const QString message = alerts[0]->spec().message;
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.saying))) << message.toStdString();
            const QString shownSecrets = QDir::toNativeSeparators(QString::fromStdString(secretsOf(file)));
            EXPECT_TRUE(message.contains(shownFile) || message.contains(shownSecrets))
                << message.toStdString();
            alerts[0]->answer(0);
        } else {
            EXPECT_TRUE(alerts.isEmpty());
        }
        EXPECT_EQ(c.listed, manualNames(3));
        EXPECT_EQ(c.listedCount, static_cast<int>(m_store->manualServerList().size()));
        if (c.atStart)
            c.atStart(*m_store);

        const std::string written = folder + "/" + c.written;
        FileWrites writes(written.substr(0, written.rfind('/')),
                          written.substr(written.rfind('/') + 1));
        saveNewComputer(QStringLiteral("Fresh"));
        if (c.saves) {
            EXPECT_EQ(1, writes.take()) << "one Save Server, one write";
            EXPECT_TRUE(manualNames(c.listedCount + 1).contains(QStringLiteral("Fresh")));
            const auto fresh = listed(QStringLiteral("Fresh"));
            ASSERT_NE(nullptr, fresh);
            if (c.passwordTitle) {
                ASSERT_EQ(1, Alert::visibleAlerts().size());
                const Alert& told = *Alert::visibleAlerts()[0];
                EXPECT_EQ(c.passwordTitle, told.spec().title.toStdString());
                EXPECT_TRUE(told.spec().message.startsWith(
                    QStringLiteral("The password of Fresh was not saved: %1 cannot be read (Is a directory)")
                        .arg(QString::fromStdString(secretsOf(file)))))
                    << told.spec().message.toStdString();
                EXPECT_EQ(ServerManager::PasswordState::NotSaved, m_store->passwordState(*fresh))
                    << "never shown as saved";
            } else {
                EXPECT_TRUE(Alert::visibleAlerts().isEmpty());
                EXPECT_EQ(ServerManager::PasswordState::Saved, m_store->passwordState(*fresh));
            }
        } else {
            EXPECT_EQ(0, writes.take());
            ASSERT_EQ(1, Alert::visibleAlerts().size());
            const Alert& refusal = *Alert::visibleAlerts()[0];
            EXPECT_EQ("Cannot Save Server", refusal.spec().title.toStdString());
            EXPECT_EQ(m_store->whyNothingIsSaved(), refusal.spec().message);
            EXPECT_TRUE(refusal.spec().message.startsWith(
                QStringLiteral("Your computers cannot be saved: %1 cannot be read (")
                    .arg(shownFile)));
            EXPECT_FALSE(manualNames(1).contains(QStringLiteral("Fresh")))
                << "never a list that looks saved";
        }
        stopProgram();

        // Where what could not be read is now, byte for byte.
        struct stat after {};
        switch (c.original) {
            case Where::InTheFile:
                if (c.saves)
                    break;  // everything in it was read, and is in it still (below)
                ASSERT_EQ(0, ::stat(file.c_str(), &after));
                EXPECT_EQ(before.st_ino, after.st_ino);
                EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
                EXPECT_EQ(original, readBytes(file));
                break;
            case Where::KeptCopy:
                ASSERT_NE("", fileStartingWith(folder, "defaults.json.kept-"));
                EXPECT_EQ(original, readBytes(fileStartingWith(folder, "defaults.json.kept-")));
                break;
            case Where::SetAside:
                ASSERT_NE("", fileStartingWith(folder, "defaults.json.bad-"));
                EXPECT_EQ(original, readBytes(fileStartingWith(folder, "defaults.json.bad-")));
                break;
            case Where::SecretsSetAside:
                ASSERT_NE("", fileStartingWith(folder, "secrets.json.bad-"));
                EXPECT_EQ(originalSecrets,
                          readBytes(fileStartingWith(folder, "secrets.json.bad-")));
                break;
            case Where::Nowhere:
                break;
        }
        if (c.afterwards)
            c.afterwards(folder);
        // Started again, with the files usable again: what could be used, and the new computer
        // when it was saved, with its password when that was kept.
        ::chmod(file.c_str(), 0600);
        ::rmdir(secretsOf(file).c_str());
        writes.take();
        startProgram(false);
        EXPECT_EQ(c.listedAfter, static_cast<int>(m_store->manualServerList().size()));
        EXPECT_EQ(c.saves, manualNames(c.listedAfter).contains(QStringLiteral("Fresh")));
        if (const auto fresh = c.saves ? listed(QStringLiteral("Fresh")) : nullptr) {
            EXPECT_EQ(c.passwordTitle ? "" : "fresh-pw", fresh->password().text());
        }
        EXPECT_TRUE(Alert::visibleAlerts().isEmpty() || !c.saves)
            << "what was found was said once, not at every start";
        stopProgram();
        m_store.reset();
        if (c.saves) {
            EXPECT_EQ(0, writes.take()) << "a start and a quit that change nothing write nothing";
        }
    }
}

}  // namespace
}  // namespace pellam::test
