/*
 * Sign-in form for the rendezvous account. It copies the username, password and save flag from
 * JingleManager once at construction and builds table sections from them. The copies change as the
 * display reports edits, and all three are written back to the JingleManager, followed by saving
 * the preferences, whenever a field finishes editing or the switch changes. Alerts, keyboard
 * hiding, reloads and the privacy page go through the tab's display, and are skipped when the tab
 * has none.
 */
#include "shell/JingleLoginView.h"

#include "core/ServerManager.h"
#include "platform/Localize.h"
#include "rendezvous/JingleManager.h"
#include "shell/JingleServerTab.h"
#include "shell/JingleTabDisplay.h"

namespace pellam {

using platform::TableRow;
using platform::TableSection;

namespace {

// Both labels and alert texts pass through here, so keys are given in English and localized.
QString text(const char* key) {
    return platform::localizedString(QString::fromLatin1(key));
}

}  // namespace

JingleLoginView::JingleLoginView(JingleServerTab& jst, ServerManager& sm,
                                 rendezvous::JingleManager& jm)
    : m_jst(jst),
      m_sm(sm),
      m_jm(jm),
      m_username(jm.jingleUsername()),
      m_password(jm.jinglePassword()),
      m_save(jm.jingleSavePassword()) {}

// The row tags are what textChanged, textFieldDidEndEditing and rowTapped match on. There are two
// sections: the fields with a header and footer, then the privacy row alone with neither.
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
    // The password is taken out of its Secret only to fill the field.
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

// All three values are written together, even when only one changed, and the preferences are saved
// after each such write.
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

// A null title leaves the alert without one. The dismissal handler looks the display up again,
// because it may be gone by then.
void JingleLoginView::showAlert(const char* title, const char* message, bool focusUsernameAfter) {
    JingleTabDisplay* display = m_jst.jingleDisplay();
    if (!display)
        return;
    platform::AlertSpec spec;
    if (title)
        spec.title = text(title);
    spec.message = text(message);
    spec.buttonTitles = {text("OK")};
    spec.cancelButtonIndex = 0;
    spec.defaultButtonIndex = 0;
    display->showAlert(spec, [this, focusUsernameAfter] {
        JingleTabDisplay* shown = m_jst.jingleDisplay();
        if (focusUsernameAfter && shown)
            shown->focusLoginField(UsernameField);
    });
}

void JingleLoginView::loginError() {
    showAlert("Could Not Sign In", "Check your username & password.", true);
}

void JingleLoginView::connectionError() {
    showAlert("Could Not Connect", "Please make sure your Internet connection is active.", false);
}

void JingleLoginView::noCredentialsError() {
    showAlert(nullptr, "Enter a username & password to sign in.", false);
}

// Edits stay in this view until editing ends. Tags other than the two fields are ignored.
void JingleLoginView::textChanged(int tag, const QString& value) {
    if (tag == UsernameField)
        m_username = value;
    else if (tag == PasswordField)
        m_password = platform::Secret(value.toStdString());
}

// For example, " me@host " becomes "me@host", and the form is reloaded so the field shows the
// trimmed text. Settings are saved when any field ends editing.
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

void JingleLoginView::switchChanged(bool on) {
    m_save = on;
    updateSettings();
}

// Only the privacy row reacts to a tap.
void JingleLoginView::rowTapped(int tag) {
    if (tag != PrivacyRow)
        return;
    if (JingleTabDisplay* display = m_jst.jingleDisplay())
        display->openPrivacyView();
}

}  // namespace pellam
