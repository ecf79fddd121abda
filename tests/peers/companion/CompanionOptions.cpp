/*
 * Turns the command line into CompanionOptions. It starts from default serverinfo attributes and
 * collects each value option into a map, copying those that have a serverinfo key into the
 * attributes as they arrive. It then checks, in order, the account JID, the srv_rdp resource, the
 * password file and the usability of the server information. The first check that fails prints its
 * reason to stderr and returns nullopt.
 */
#include "CompanionOptions.h"

#include <fstream>
#include <iostream>
#include <map>

#include "rendezvous/ConnectXmppTools.h"
#include "rendezvous/xmpp/Jid.h"

namespace pellam::companion {

namespace {

// The option names that take a value, and the serverinfo key each sets (empty: none).
const std::map<std::string, std::string> kValueOptions = {
    {"--account", ""},
    {"--password-file", ""},
    {"--resource", ""},
    {"--config-host", ""},
    {"--ca-file", ""},
    {"--stun-server", ""},
    {"--name", "name"},
    {"--port", "serverport"},
    {"--computer-type", "computertype"},
    {"--ssh-enabled", "sshenabled"},
    {"--ssh-username", "sshusername"},
};

// Only the first line of the file is used. A missing file, an unreadable file or an empty file
// gives nullopt. The local copy is then overwritten with zeros, so only the SecretBytes holds the
// text.
std::optional<rendezvous::SecretBytes> readPassword(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    rendezvous::SecretBytes password(line);
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

}  // namespace

std::optional<CompanionOptions> CompanionOptions::parse(int argc, char** argv) {
    CompanionOptions options;
    options.serverInfo.attributes = {
        {"name", "Companion"}, {"serverport", "3389"}, {"computertype", "1"}, {"sshenabled", "no"}};
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--log") {
            options.settings.logStanzas = true;
            continue;
        }
        const auto known = kValueOptions.find(option);
        // --log is the only flag without a value. An unknown option, or a value option given as
        // the last argument, fails at once.
        if (known == kValueOptions.end() || i + 1 == argc) {
            std::cerr << "unknown option or missing value: " << option << "\n";
            return std::nullopt;
        }
        // A repeated option overwrites its earlier value, so the last one given wins, in the map
        // and in the attributes.
        values[option] = argv[++i];
        if (!known->second.empty())
            options.serverInfo.attributes[known->second] = values[option];
    }
    options.account = values["--account"];
    options.resource = values["--resource"];
    options.settings.configHost = values["--config-host"];
    options.settings.caFile = values["--ca-file"];
    options.settings.stunServer = values["--stun-server"];
    // IsServerJid takes a whole JID, so the resource is put behind a placeholder node and domain
    // so that only the resource decides the result.
    const rendezvous::Jid resourceJid("x@y/" + options.resource);
    if (!rendezvous::Jid(options.account).isValid() ||
        !rendezvous::ConnectXmppTools::IsServerJid(resourceJid,
                                                   rendezvous::ConnectXmppTools::SERVER_TYPE_RDP)) {
        std::cerr << "--account NODE@DOMAIN and a --resource with srv_rdp are needed\n";
        return std::nullopt;
    }
    // Without --password-file the map gives an empty path. The ifstream then fails to open, and
    // the missing-password message is printed.
    std::optional<rendezvous::SecretBytes> password = readPassword(values["--password-file"]);
    if (!password || password->empty()) {
        std::cerr << "--password-file must name a file with the password on its first line\n";
        return std::nullopt;
    }
    options.password = std::move(*password);
    if (!options.serverInfo.isUsable()) {
        std::cerr << "--port must be 1 to 65535 and --computer-type a known type\n";
        return std::nullopt;
    }
    return options;
}

}  // namespace pellam::companion
