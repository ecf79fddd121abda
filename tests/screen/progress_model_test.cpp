/*
 * Checks ProgressModel's connection stages and when its progress sheet may show, then the
 * sessionalerts text builders for fatal errors and SSH key questions. ProgressModel starts at a
 * first stage and moves one stage for each advance() call. The sheet rule depends on the
 * connecting flag, the stage, and whether an alert has been shown. Fatal errors are reported once
 * for each session, and startSession() resets that.
 */
#include <gtest/gtest.h>

#include "core/session/SessionScreens.h"
#include "screen/session/ProgressModel.h"
#include "screen/session/SessionAlerts.h"

namespace pellam {
namespace {

// Four advances go from the first text to "Connected!". A state set past the last text keeps its
// number but shows the last text.
TEST(ProgressModel, StatesAndTexts) {
    ProgressModel progress;
    EXPECT_EQ("Checking connectivity...", progress.text());
    const char* kTexts[] = {"Waiting for connection...", "Authenticating...", "Loading screen...",
                            "Connected!"};
    for (const char* text : kTexts) {
        progress.advance();
        EXPECT_EQ(text, progress.text());
    }
    EXPECT_TRUE(progress.isConnected());
    progress.setState(7);
    EXPECT_EQ(7, progress.state());
    EXPECT_EQ("Connected!", progress.text()) << "a state above 4 keeps the text";
}

// The sheet shows only while connecting and before the connected state. alertShown() turns it off
// even after the state goes back to 2.
TEST(ProgressModel, SheetRules) {
    ProgressModel progress;
    EXPECT_TRUE(progress.shouldShowSheet(true));
    EXPECT_FALSE(progress.shouldShowSheet(false)) << "not connecting";
    progress.setState(ProgressModel::kConnected);
    EXPECT_FALSE(progress.shouldShowSheet(true)) << "already connected";
    progress.setState(2);
    progress.alertShown();
    EXPECT_FALSE(progress.shouldShowSheet(true)) << "an alert ends the sheet for good";
}

// The first take in a session returns true and later ones false, until startSession() rearms it.
TEST(ProgressModel, OneFatalErrorPerSession) {
    ProgressModel progress;
    EXPECT_TRUE(progress.takeFatalError());
    EXPECT_FALSE(progress.takeFatalError());
    progress.startSession();
    EXPECT_TRUE(progress.takeFatalError());
}

// The text passes unchanged unless the server type is 3 and the record is invalid. Then a hint
// follows, after ". " only if the text has no full stop of its own. With SSH the hint names
// facts.computerTypeName.
TEST(SessionAlerts, FatalErrorText) {
    const struct {
        const char* why;
        const char* text;
        int serverType;
        bool ssh;
        bool invalid;
        std::string expected;
    } kCases[] = {
        {"any error of a manual record is shown as given", "Bad %s %n", 0, true, true,
         "Bad %s %n"},
        {"a valid companion computer: as given", "Bad %s %n.", 3, false, false, "Bad %s %n."},
        {"invalid companion computer with SSH", "Bad %s %n", 3, true, true,
         "Bad %s %n. Make sure that you have enabled encryption in Pellam VNC Connect on your "
         "Windows."},
        {"invalid companion computer without SSH", "Bad %s %n", 3, false, true,
         "Bad %s %n. Enable encryption and try again."},
        {"a text's own full stop is not doubled", "Try again.", 3, false, true,
         "Try again. Enable encryption and try again."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // Only the three fields the text depends on are set; everything else keeps its default.
        SessionFacts facts;
        facts.serverType = c.serverType;
        facts.sshEnabled = c.ssh;
        facts.computerTypeName = "Windows";
        // Format characters in the server's text are kept as they are.
        EXPECT_EQ(c.expected, sessionalerts::fatalErrorText(c.text, facts, c.invalid));
    }
}

// The changed flag picks the title and wording, and the fingerprint is inserted literally, so "%@"
// stays as it is. A computerType of 5 may not accept a key, while default facts may.
TEST(SessionAlerts, KeyQuestions) {
    EXPECT_EQ("Server Identity", sessionalerts::sshKeyQuestion("aa:bb", false).title);
    EXPECT_EQ("The computer's SSH fingerprint is aa:bb.",
              sessionalerts::sshKeyQuestion("aa:bb", false).text);
    const AlertText changed = sessionalerts::sshKeyQuestion("%@", true);
    EXPECT_EQ("Security Warning!", changed.title);
    EXPECT_EQ(
        "The computer's fingerprint has changed, which could indicate a security breach.  "
        "The new fingerprint is %@.",
        changed.text);
    SessionFacts hosted;
    hosted.computerType = 5;
    EXPECT_FALSE(sessionalerts::mayAcceptSSHKey(hosted));
    EXPECT_TRUE(sessionalerts::mayAcceptSSHKey(SessionFacts{}));
}

}  // namespace
}  // namespace pellam
