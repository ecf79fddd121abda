// The texts of the session view's alerts and what each answer does. Texts that come from the
// server or the record are inserted as values, never read as a format.
#pragma once

#include <string>

namespace pellam {

struct AlertText {
    std::string title;
    std::string text;
};

struct SessionFacts;

namespace sessionalerts {

inline constexpr const char* kConnectionErrorTitle = "Connection error";

// The fatal-error text, with the encryption hint for a discovered companion computer that the
// controller marked invalid.
std::string fatalErrorText(const std::string& text, const SessionFacts& facts, bool invalidServer);

AlertText incorrectPassword();
AlertText certificateChanged();
// printableFingerprint is the new fingerprint; hadSavedFingerprint tells a first sight from a
// change.
AlertText sshKeyQuestion(const std::string& printableFingerprint, bool hadSavedFingerprint);
// The hosted-desktop computer type never takes a new SSH key from the user.
bool mayAcceptSSHKey(const SessionFacts& facts);

}  // namespace sessionalerts
}  // namespace pellam
