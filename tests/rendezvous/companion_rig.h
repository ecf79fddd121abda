// The peers of a device's tunnels to the test companion, started for one test on 127.0.0.1 and
// stopped by process id: coturn (the STUN server, and the relay whose credentials prosody issues),
// prosody, the HTTPS configuration server naming both, one CA file that trusts prosody and the
// configuration server, and an echo server for the companion's tunnels to reach.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/TunnelRig.h"
#include "rendezvous/config/RendezvousSettings.h"
#include "rendezvous/coturn_test_peer.h"
#include "rendezvous/https_config_peer.h"
#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/trust_file.h"

namespace pellam::test {

struct CompanionRig {
    CompanionRig()
        : prosody("good", std::to_string(coturn.port()) + " " + Coturn::kSecret),
          config(run, "serve",
                 "xmpp=127.0.0.1:" + std::to_string(prosody.port()) +
                     "\nstun=127.0.0.1:" + std::to_string(coturn.port()) + "\n") {
        writeTrustFile(run.file("trust.pem"), {prosody.caFile(), config.caFile()});
    }

    ::testing::AssertionResult isRunning() const {
        if (!coturn.isRunning())
            return ::testing::AssertionFailure() << "coturn did not start";
        if (!prosody.isRunning())
            return ::testing::AssertionFailure() << "prosody did not start";
        if (!config.isRunning())
            return ::testing::AssertionFailure() << "the configuration server did not start";
        return ::testing::AssertionSuccess();
    }
    // The companion's options beyond the account: its sign-in, and tunnels to the echo server
    // over loopback candidates.
    std::vector<std::string> companionOptions() const {
        return {
            "--config-host",          config.host(),     "--ca-file",
            run.file("trust.pem"),    "--tunnel-target", "127.0.0.1:" + std::to_string(echo.port()),
            "--tunnel-local-address", "127.0.0.1"};
    }
    // The settings of a device's sign-in controller.
    rendezvous::RendezvousSettings deviceSettings() const {
        rendezvous::RendezvousSettings settings;
        settings.configHost = config.host();
        settings.caFile = run.file("trust.pem");
        return settings;
    }

    Coturn coturn;
    Prosody prosody;
    TempDir run;
    HttpsConfigPeer config;  // after run, whose folder it shares
    EchoServer echo;
};

}  // namespace pellam::test
