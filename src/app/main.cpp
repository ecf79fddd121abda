// The process entry: answers --help and --version, and refuses a command line it cannot read (or a
// launch URL it cannot take), before the toolkit starts; hands a launch URL to the program when it
// already runs (and ends, saying so, when that program does not take it), otherwise starts the
// application with its delegate and listens for the URLs that later starts hand over.
// However the program is asked to end (its window closed, SIGTERM, SIGINT or SIGHUP, the platform's
// quit), the GUI loop returns and the program ends in order before anything is destroyed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/CommandLine.h"
#include "app/ProgramShutdown.h"
#include "app/SessionWiring.h"
#include "core/session/ConnectionManager.h"
#include "core/session/FirstRunNotice.h"
#include "core/ssh/SSHManager.h"
#include "core/store/ServerManager.h"
#include "platform/system/QuitSignalNotifier.h"
#include "rendezvous/JingleManager.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/launch/LaunchUrlChannel.h"

namespace {

// A start that finds the program running, but not taking its launch URL, ends with this.
constexpr int kNotTakenStatus = 1;

}  // namespace

int main(int argc, char** argv) {
    const pellam::CommandLine commandLine =
        pellam::CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.action()) {
        case pellam::CommandLine::Action::ShowHelp:
            std::fputs(pellam::CommandLine::helpText().c_str(), stdout);
            return 0;
        case pellam::CommandLine::Action::ShowVersion:
            std::fputs(pellam::CommandLine::versionText().c_str(), stdout);
            return 0;
        case pellam::CommandLine::Action::Refuse:
            std::fputs(commandLine.refusalText().c_str(), stderr);
            return pellam::CommandLine::kUsageErrorStatus;
        case pellam::CommandLine::Action::Run:
            break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellam"));
    QApplication::setOrganizationName(QStringLiteral("Pellam"));
    QApplication::setApplicationVersion(QStringLiteral(PELLAM_VERSION));
    // The desktop file, by which Wayland compositors and docks know the window.
    QApplication::setDesktopFileName(QStringLiteral(PELLAM_APP_ID));

    const QString launchUrl = QString::fromLocal8Bit(commandLine.launchUrl());
    const QString channelPath = pellam::LaunchUrlChannel::socketPath();
    using HandOff = pellam::LaunchUrlChannel::HandOff;
    const auto handOff = [&] {
        const HandOff result = pellam::LaunchUrlChannel::handOff(channelPath, launchUrl);
        if (result == HandOff::NotTaken)
            std::fputs("pellam: Pellam is running but did not take the launch URL; try again.\n",
                       stderr);
        return result;
    };
    switch (handOff()) {
        case HandOff::Taken:
            return 0;
        case HandOff::NotTaken:
            return kNotTakenStatus;
        case HandOff::NoProgram:
            break;
    }

    // Before the delegate makes the shared store, which asks for the notice while it loads.
    pellam::FirstRunNotice::installForSharedStore(
        [](const QUrl& url) { QDesktopServices::openUrl(url); });
    pellam::QuendelAppDelegate delegate;
    pellam::LaunchUrlChannel channel([&delegate](const QString& message) {
        if (message.isEmpty())
            delegate.activate();
        else
            delegate.openLaunchUrl(message);
    });
    // Another start may have begun to listen since: it is the one program, and gets the URL.
    if (channel.listen(channelPath) == pellam::LaunchUrlChannel::Listening::Taken)
        return handOff() == HandOff::Taken ? 0 : kNotTakenStatus;
    pellam::SessionWiring wiring(delegate);
    // The session controller comes first, as the server tabs take it when they are made: its
    // network checks start now and have answered by the time a launch URL connects.
    pellam::ConnectionManager::sharedManager();
    if (!launchUrl.isEmpty())
        delegate.openLaunchUrl(launchUrl);
    delegate.applicationDidFinishLaunching();
    // Only now: a quit asked for before the GUI loop runs would be lost, so a signal that comes
    // earlier keeps its default action.
    pellam::platform::QuitSignalNotifier quitSignals([] { QApplication::quit(); });
    const int result = QApplication::exec();
    pellam::ProgramShutdown shutdown(
        pellam::ConnectionManager::sharedManager().connectionController(),
        pellam::SSHManager::sharedManager(),
        pellam::rendezvous::JingleManager::sharedManager().jingleClient());
    const bool ended = shutdown.run();
    // What the last turns of the loop changed waits for the end of a turn that does not come, and
    // the secret store may still be writing a password.
    const bool flushed = pellam::ServerManager::sharedManager().flush();
    if (!ended || !flushed) {
        // A thread that did not end may still use what the teardown would destroy.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    delegate.applicationWillTerminate();
    return result;
}
