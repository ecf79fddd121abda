// The test companion program; see Companion.h.
#include <memory>

#include <signal.h>

#include "Companion.h"
#include "CompanionOptions.h"
#include "CompanionTunnels.h"
#include "rendezvous/ConnectXmpp.h"

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that every thread inherits the mask and the main
    // thread alone takes them (through a signalfd).
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    pellam::companion::CompanionTunnels tunnels;
    if (!pellam::companion::CompanionTunnels::extract(argc, argv, &tunnels))
        return 2;
    std::optional<pellam::companion::CompanionOptions> options =
        pellam::companion::CompanionOptions::parse(argc, argv);
    if (!options)
        return 2;
    auto xmpp = std::make_unique<pellam::rendezvous::ConnectXmpp>(options->settings,
                                                                  /*autoReconnect=*/true);
    tunnels.apply(*xmpp);
    pellam::companion::Companion companion(xmpp.get(), std::move(*options));
    const int status = companion.run();
    // The worker ends first: its signals reach the companion until then.
    xmpp.reset();
    return status;
}
