/*
 * Builds the session alerts' titles and texts as plain strings, and decides whether a changed SSH
 * key may be accepted. fatalErrorText adds an encryption hint only when the controller marked the
 * server invalid and the record's server type is the companion value. The other builders return
 * fixed pairs, except sshKeyQuestion, which inserts the fingerprint by concatenation.
 */
#include "screen/session/SessionAlerts.h"

#include "core/session/SessionScreens.h"

namespace pellam::sessionalerts {

namespace {
constexpr int kCompanionServer = 3;
constexpr int kHostedDesktop = 5;
}  // namespace

std::string fatalErrorText(const std::string& text, const SessionFacts& facts, bool invalidServer) {
    // In any other case the text comes back unchanged, so callers can always pass the server's
    // message through here.
    if (!invalidServer || facts.serverType != kCompanionServer)
        return text;
    // The hint is a sentence of its own after the text, which usually ends with its full stop.
    const std::string sentence =
        !text.empty() && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
    if (facts.sshEnabled)
        return sentence +
               ". Make sure that you have enabled encryption in Pellam VNC Connect on your " +
               facts.computerTypeName + ".";
    // For example, "Connection refused." loses its final full stop and gains ". Enable encryption
    // and try again.", so only one full stop separates the two sentences.
    return sentence + ". Enable encryption and try again.";
}

AlertText incorrectPassword() {
    return {"Incorrect Password",
            "Please make sure your password matches what you set on your computer."};
}

AlertText certificateChanged() {
    return {"Security Warning!",
            "The computer's certificate has changed since the last connection.  This may indicate "
            "a security breach.  Do you want to save the new certificate?"};
}

AlertText sshKeyQuestion(const std::string& printableFingerprint, bool hadSavedFingerprint) {
    if (!hadSavedFingerprint)
        return {"Server Identity",
                "The computer's SSH fingerprint is " + printableFingerprint + "."};
    return {"Security Warning!",
            "The computer's fingerprint has changed, which could indicate a security breach.  The "
            "new fingerprint is " +
                printableFingerprint + "."};
}

bool mayAcceptSSHKey(const SessionFacts& facts) {
    // This tests computerType, not serverType. VNCView asks only after the user pressed Accept, so
    // a refusal here ends the session just as Reject does.
    return facts.computerType != kHostedDesktop;
}

}  // namespace pellam::sessionalerts
