/*
 * Holds the sign-in form's state and turns it into table sections, alerts and saved settings. The
 * constructor copies the manager's address, password and save flag, and textChanged keeps those
 * copies current on each keystroke. textFieldDidEndEditing and switchChanged call updateSettings,
 * which writes all three values back into the manager and then has the store save its preferences.
 * Every display action goes through the tab's current JingleTabDisplay and is skipped when the tab
 * has none. Sign-in failures are mapped here from their cause to localized alert text.
 */
#include "shell/tabs/JingleLoginView.h"

#include "core/store/ServerManager.h"
#include "platform/system/Localize.h"
#include "platform/widgets/Alert.h"
#include "rendezvous/JingleManager.h"
#include "rendezvous/xmpp/SignInFailure.h"
#include "shell/tabs/JingleServerTab.h"
#include "shell/tabs/JingleTabDisplay.h"

namespace pellam {

using platform::TableRow;
using platform::TableSection;

namespace {

// The English text itself is the localization key, so each constant below serves as both the key
// and the English wording.
QString text(const char* key) {
    return platform::localizedString(QString::fromLatin1(key));
}

// What stopped a sign-in, and what to do about it where the user can; %1 is the server's name (or
// the CA file's path), %2 OpenSSL's reason.
constexpr const char* kCertificateRefused =
    "The server's certificate for %1 could not be verified: %2. If the server's certificate is "
    "from an authority of its own, add that authority to the file that rendezvousCAFile names.";
constexpr const char* kCertificateRefusedNoReason =
    "The server's certificate for %1 could not be verified. If the server's certificate is from "
    "an authority of its own, add that authority to the file that rendezvousCAFile names.";
constexpr const char* kSecureConnectionFailed = "No secure connection to %1 could be made: %2.";
constexpr const char* kSecureConnectionFailedNoReason = "No secure connection to %1 could be made.";
constexpr const char* kNoStartTls =
    "The server for %1 does not offer encryption (STARTTLS). Pellam signs in only over a verified "
    "secure connection. Ask the server's administrator to turn STARTTLS on.";
constexpr const char* kServerProofFailed =
    "The server for %1 could not prove that it knows your password (SCRAM). Pellam did not sign "
    "in. Check the account's domain.";
constexpr const char* kNotXmpp =
    "The server for %1 sent data that is not XMPP. Check the account's domain.";
constexpr const char* kForeignBind =
    "The server for %1 assigned another account's address to this sign-in. Pellam did not sign "
    "in. Check the account's domain.";
constexpr const char* kCaFileUnreadable =
    "The CA file %1 cannot be read. Point rendezvousCAFile at a readable PEM file.";
constexpr const char* kNoAddress = "%1 has no address. Check the account's domain.";
constexpr const char* kCheckConnection = "Please make sure your Internet connection is active.";
constexpr const char* kNoHttpsLibrary =
    "Asking the configuration service %1 needs the library libcurl, which is not installed. "
    "Install the package libcurl4 (apt install libcurl4) and sign in again.";
// A signed-in session that ended unasked; %1 is the server's name.
constexpr const char* kConnectionLost =
    "Signed out: the connection to %1 was lost. Sign in again once your Internet connection is "
    "back.";
constexpr const char* kSignedInElsewhere =
    "Signed out: this account signed in from another place. Sign in again to use it here.";

QString connectionErrorMessage(const rendezvous::SignInFailure& failure) {
    using Cause = rendezvous::SignInFailure::Cause;
    const QString host = QString::fromStdString(failure.host);
    const QString reason = QString::fromStdString(failure.reason);
    switch (failure.cause) {
        case Cause::CertificateRefused:
            if (reason.isEmpty())
                return text(kCertificateRefusedNoReason).arg(host);
            return text(kCertificateRefused).arg(host, reason);
        case Cause::SecureConnectionFailed:
            if (reason.isEmpty())
                return text(kSecureConnectionFailedNoReason).arg(host);
            return text(kSecureConnectionFailed).arg(host, reason);
        case Cause::NoStartTls:
            return text(kNoStartTls).arg(host);
        case Cause::ServerProofFailed:
            return text(kServerProofFailed).arg(host);
        case Cause::NotXmpp:
            return text(kNotXmpp).arg(host);
        case Cause::ForeignBind:
            return text(kForeignBind).arg(host);
        case Cause::CaFileUnreadable:
            return text(kCaFileUnreadable).arg(host);
        case Cause::NoAddress:
            return text(kNoAddress).arg(host);
        case Cause::NoHttpsLibrary:
            return text(kNoHttpsLibrary).arg(host);
        // None and the two session-end causes fall back to the generic advice. Session ends get
        // their own wording in signedOutError.
        case Cause::None:
        case Cause::ConnectionLost:
        case Cause::SignedInElsewhere:
            break;
    }
    return text(kCheckConnection);
}

}  // namespace

// The form starts from the manager's current account, so a password the manager already holds
// shows filled in. m_save mirrors the "Save Password" switch.
JingleLoginView::JingleLoginView(JingleServerTab& jst, ServerManager& sm,
                                 rendezvous::JingleManager& jm)
    : m_jst(jst),
      m_sm(sm),
      m_jm(jm),
      m_username(jm.jingleUsername()),
      m_password(jm.jinglePassword()),
      m_save(jm.jingleSavePassword()) {}

// Called again on every reload, so the rows always show the current copies rather than whatever
// the widgets last held. Rows are identified to the callbacks by tag, not by position. The first
// section, with a header and footer, holds the two fields and the switch. The second, untitled
// section holds only the privacy row.
std::vector<TableSection> JingleLoginView::sections() const {
    TableRow username;
    username.kind = TableRow::Kind::TextField;
    username.text = text("Address");
    username.fieldText = m_username;
    username.placeholder = QString::fromLatin1(kUsernamePlaceholder);
    username.inputHints = Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
    username.tag = UsernameField;

    TableRow password;
    password.kind = TableRow::Kind::TextField;
    password.text = text("Password");
    password.fieldText = QString::fromStdString(m_password.text());
    password.placeholder = text("Required");
    password.secureTextEntry = true;
    password.inputHints = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    password.tag = PasswordField;

    TableRow save;
    save.kind = TableRow::Kind::Switch;
    save.text = text("Save Password");
    save.switchOn = m_save;
    save.tag = SaveSwitch;

    TableRow privacy;
    privacy.text = text("Privacy Policy");
    privacy.accessory = TableRow::Accessory::DisclosureIndicator;
    privacy.tag = PrivacyRow;

    return {
        {text(kHeader), text(kFooter), {username, password, save}},
        {{}, {}, {privacy}},
    };
}

// All three values are written on every call, whichever one changed, before savePrefs runs.
void JingleLoginView::updateSettings() {
    m_jm.setJingleUsername(m_username);
    m_jm.setJinglePassword(m_password);
    m_jm.setJingleSavePassword(m_save);
    m_sm.savePrefs();
}

void JingleLoginView::hideKeyboard() {
    if (JingleTabDisplay* display = m_jst.jingleDisplay())
        display->hideKeyboard();
}

// With no display attached, the alert is dropped. The dismissal callback looks the display up
// again instead of capturing it, because the display may have been detached or replaced while the
// alert was showing.
void JingleLoginView::showAlert(const QString& title, const QString& message,
                                bool focusUsernameAfter) {
    JingleTabDisplay* display = m_jst.jingleDisplay();
    if (!display)
        return;
    display->showAlert(platform::AlertSpec::notice(title, message), [this, focusUsernameAfter] {
        JingleTabDisplay* shown = m_jst.jingleDisplay();
        if (focusUsernameAfter && shown)
            shown->focusLoginField(UsernameField);
    });
}

// This is the only alert that refocuses the address field when dismissed. Refused credentials are
// the failure the user fixes by editing the form.
void JingleLoginView::loginError() {
    showAlert(text("Could Not Sign In"), text("Check your username & password."), true);
}

void JingleLoginView::connectionError(const rendezvous::SignInFailure& failure) {
    showAlert(text("Could Not Connect"), connectionErrorMessage(failure), false);
}

// Session-end alerts have no title. Any cause other than SignedInElsewhere, None included, is
// worded as a lost connection naming the failure's host.
void JingleLoginView::signedOutError(const rendezvous::SignInFailure& failure) {
    const bool elsewhere = failure.cause == rendezvous::SignInFailure::Cause::SignedInElsewhere;
    showAlert({},
              elsewhere ? text(kSignedInElsewhere)
                        : text(kConnectionLost).arg(QString::fromStdString(failure.host)),
              false);
}

void JingleLoginView::noCredentialsError() {
    showAlert({}, text("Enter a username & password to sign in."), false);
}

// Tags other than the two fields are ignored, since the switch has its own callback. The password
// is kept as a Secret built from the field's text, untrimmed.
void JingleLoginView::textChanged(int tag, const QString& value) {
    if (tag == UsernameField)
        m_username = value;
    else if (tag == PasswordField)
        m_password = platform::Secret(value.toStdString());
}

void JingleLoginView::textFieldDidEndEditing(int tag) {
    if (tag == UsernameField) {
        const QString trimmed = m_username.trimmed();
        if (trimmed != m_username) {
            m_username = trimmed;
            if (JingleTabDisplay* display = m_jst.jingleDisplay())
                display->reloadLoginView();
        }
    }
    updateSettings();
}

// The switch is saved at once, while text edits wait for the end of editing.
void JingleLoginView::switchChanged(bool on) {
    m_save = on;
    updateSettings();
}

// The password is filled in only when three things hold: the field is empty, the manager now has a
// password, and the form's address still equals the manager's. A typed password, or an address
// being changed to another account, is left as it is.
void JingleLoginView::passwordsChanged() {
    if (!m_password.empty() || m_jm.jinglePassword().empty() || m_username != m_jm.jingleUsername())
        return;
    m_password = m_jm.jinglePassword();
    if (JingleTabDisplay* display = m_jst.jingleDisplay())
        display->reloadLoginView();
}

// Only the privacy row reacts to a tap; the fields and the switch have their own callbacks.
void JingleLoginView::rowTapped(int tag) {
    if (tag != PrivacyRow)
        return;
    if (JingleTabDisplay* display = m_jst.jingleDisplay())
        display->openPrivacyView();
}

}  // namespace pellam
