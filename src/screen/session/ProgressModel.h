// The session view's progress: the state 0-4 with its text, when the progress sheet may appear,
// and the once-per-session memory of the fatal-error alert.
#pragma once

#include <string>

namespace pellam {

class ProgressModel {
public:
    static constexpr int kConnected = 4;

    int state() const { return m_state; }
    const std::string& text() const { return m_text; }
    // A state above 4 is kept but leaves the text as it was.
    void setState(int state);
    void advance() { setState(m_state + 1); }
    bool isConnected() const { return m_state == kConnected; }

    // The sheet shows (from the start of the attempt) only while a connection is under way, not
    // yet connected and before any alert.
    bool shouldShowSheet(bool connectingOrConnected) const;
    bool canShowSheet() const { return m_canShowSheet; }
    // Any alert ends the sheet for the rest of the session.
    void alertShown() { m_canShowSheet = false; }

    // Answers true for the first fatal error of the session only.
    bool takeFatalError();
    void startSession() { m_shownFatalError = false; }

private:
    int m_state = 0;
    std::string m_text = "Checking connectivity...";
    bool m_canShowSheet = true;
    bool m_shownFatalError = false;
};

}  // namespace pellam
