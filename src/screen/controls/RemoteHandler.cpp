/*
 * Builds the fixed table of remote keys for the computer type and derives each page's row and
 * column counts from it. It also tracks the page shown, whether the panel is visible, and the
 * auto-repeat of a held key. A press sends the alias at once and schedules one timer on the shared
 * DeadlineQueue. Each time that timer fires, it sends the alias again and schedules the next, so
 * at most one repeat timer is pending. Every scheduled callback carries a counter value and checks
 * it against the latest, and also checks that a key is still held, so a superseded callback sends
 * nothing. Release, hiding and destruction all end the repeat through stopRepeating.
 */
#include "screen/controls/RemoteHandler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "screen/input/InputSettings.h"
#include "screen/input/KeyboardHandler.h"

namespace pellam {

namespace {

using Type = RemoteButton::ImageType;

// The order of the add calls fixes each button's index in buttons(), and remoteButtonPressed takes
// that index. Page 4 exists only with mediaKeys. On a Mac, page 1 has Switch and Media where a PC
// has CtrlAltDel and Tab.
std::vector<RemoteButton> makeButtons(bool mac, bool mediaKeys) {
    std::vector<RemoteButton> b;
    const auto add = [&b](int page, int row, int col, const char* alias,
                          Type type = Type::WhiteInverted, const char* title = "") {
        // The braces fill RemoteButton's fields in their declared order: page, row, col,
        // imageType, title, keyAlias.
        b.push_back({page, row, col, type, title, alias});
    };
    // Page 0: arrows around OK.
    add(0, 0, 0, "Esc");
    add(0, 0, 1, "Up", Type::Icon);
    add(0, 0, 2, "Back");
    add(0, 1, 0, "Left", Type::Icon);
    add(0, 1, 1, "OK", Type::Icon);
    add(0, 1, 2, "Right", Type::Icon);
    add(0, 2, 0, "Tab");
    add(0, 2, 1, "Down", Type::Icon);
    add(0, 2, 2, "Space");
    // Page 1: shortcuts.
    add(1, 0, 0, "Quit");
    add(1, 0, 1, "Close");
    if (mac)
        add(1, 0, 2, "Switch", Type::WhiteInverted, "switch");
    else
        add(1, 0, 2, "CtrlAltDel", Type::WhiteInverted, "ctrl-alt-del");
    add(1, 1, 0, "Esc");
    add(1, 1, 1, mac ? "Media" : "Tab");
    add(1, 1, 2, "SelectAll", Type::WhiteInverted, "select\nall");
    add(1, 2, 0, "Cut");
    add(1, 2, 1, "Copy");
    add(1, 2, 2, "Paste");
    // Page 2: navigation and function keys.
    add(2, 0, 0, "Home");
    add(2, 0, 1, "PageUp", Type::WhiteInverted, "pg up");
    add(2, 0, 2, "PageDown", Type::WhiteInverted, "pg dn");
    add(2, 0, 3, "End");
    static const char* const kFunctionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                "F7", "F8", "F9", "F10", "F11", "F12"};
    // The function keys fill rows 1 to 3, four to a row. For i = 9 (F10) that gives row 1 + 9/4 =
    // 3 and column 9%4 = 1. Each title is set explicitly, so it keeps its capital F instead of the
    // lower-cased alias.
    for (int i = 0; i < 12; ++i)
        add(2, 1 + i / 4, i % 4, kFunctionKeys[i], Type::WhiteInverted, kFunctionKeys[i]);
    // Page 3: the keypad.
    static const char* const kKeypad[4][4] = {{"Ins", "Del", "Space", "/"},
                                              {"7", "8", "9", "*"},
                                              {"4", "5", "6", "-"},
                                              {"1", "2", "3", "+"}};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) add(3, row, col, kKeypad[row][col]);
    add(3, 4, 0, "0");
    add(3, 4, 1, ".");
    // The keypad's "c" and "enter" keys send the Back and OK aliases under titles of their own.
    add(3, 4, 2, "Back", Type::WhiteInverted, "c");
    add(3, 4, 3, "OK", Type::WhiteInverted, "enter");
    if (mediaKeys) {
        static const char* const kMedia[3][3] = {{"Play", "Rewind", "FastForward"},
                                                 {"Stop", "PreviousTrack", "NextTrack"},
                                                 {"Mute", "VolumeDown", "VolumeUp"}};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) add(4, row, col, kMedia[row][col], Type::Icon);
    }
    return b;
}

}  // namespace

RemoteHandler::RemoteHandler(KeyboardHandler& keyboard, DeadlineQueue& timers, int computerType,
                             bool supportsMediaKeys)
    : m_keyboard(keyboard),
      m_timers(timers),
      m_buttons(makeButtons(computerType == kInputComputerTypeMac, supportsMediaKeys)) {
    // The page count is the highest page used plus one. That gives 5 with the media page and 4
    // without it.
    for (const RemoteButton& button : m_buttons)
        m_totalPages = std::max(m_totalPages, button.page + 1);
    m_rows.assign(m_totalPages, 0);
    m_cols.assign(m_totalPages, 0);
    // Each page's grid is its largest row and column plus one. Page 3 uses rows 0 to 4 and columns
    // 0 to 3, so it is 5 rows by 4 columns.
    for (const RemoteButton& button : m_buttons) {
        m_rows[button.page] = std::max(m_rows[button.page], button.row + 1);
        m_cols[button.page] = std::max(m_cols[button.page], button.col + 1);
    }
}

RemoteHandler::~RemoteHandler() {
    stopRepeating();
}

int RemoteHandler::rowsInPage(int page) const {
    // A page outside the table reports 0 instead of reading past the end of m_rows.
    return page >= 0 && page < m_totalPages ? m_rows[page] : 0;
}

int RemoteHandler::colsInPage(int page) const {
    return page >= 0 && page < m_totalPages ? m_cols[page] : 0;
}

void RemoteHandler::openAtPage(int page) {
    // A saved page outside the table is pulled back in range. For example, page 9 with 4 pages
    // opens at page 3.
    m_currentRemotePage = std::clamp(page, 0, m_totalPages - 1);
}

void RemoteHandler::scrollViewDidScroll(double offsetX, double pageWidth) {
    // A width of zero or less cannot be mapped to a page, so the current page stays as it is.
    if (pageWidth <= 0)
        return;
    // This rounds to the nearest page: subtracting half a page before flooring and adding one
    // afterwards switches pages at the halfway point. With width 320, offset 159 gives
    // floor(-1/320) + 1 = 0, while offset 160 gives 0 + 1 = 1.
    const int page = static_cast<int>(std::floor((offsetX - pageWidth / 2) / pageWidth)) + 1;
    m_currentRemotePage = std::clamp(page, 0, m_totalPages - 1);
}

void RemoteHandler::toggleRemote() {
    m_visible = !m_visible;
    // A hidden panel's key can no longer be released on screen, so hiding ends any repeat.
    if (!m_visible)
        stopRepeating();
}

void RemoteHandler::hideRemote() {
    // Toggling only when visible means repeated calls never show the panel again.
    if (m_visible)
        toggleRemote();
}

void RemoteHandler::remoteButtonPressed(int index) {
    if (index < 0 || index >= static_cast<int>(m_buttons.size()))
        return;
    m_pressedButton = index;
    m_keyboard.sendKeyAlias(m_buttons[index].keyAlias);
    // The first repeat waits kFirstRepeat (800 ms). sendPressedButton then paces each later one at
    // kRepeatInterval.
    scheduleRepeat(kFirstRepeat);
}

void RemoteHandler::remoteButtonReleased(int index) {
    // Only the release of the held key stops the repeat. A touch end from any other index leaves
    // the repeat running.
    if (m_pressedButton == index)
        stopRepeating();
}

void RemoteHandler::stopRepeating() {
    // With no held button, a callback that is already due returns without sending.
    m_pressedButton.reset();
    if (m_repeatTimer)
        m_timers.cancel(*m_repeatTimer);
    m_repeatTimer.reset();
}

void RemoteHandler::scheduleRepeat(Millis delay) {
    // A newer press starts its own chain; the number tells an older chain's step to stop.
    const uint64_t repeatId = ++m_pressedRepeatID;
    // The previous pending timer is cancelled, so a new press never leaves two chains running.
    if (m_repeatTimer)
        m_timers.cancel(*m_repeatTimer);
    m_repeatTimer = m_timers.schedule(delay, [this, repeatId] { sendPressedButton(repeatId); });
}

void RemoteHandler::sendPressedButton(uint64_t repeatId) {
    // The timer that made this call has already fired, so its id is dropped before anything tries
    // to cancel it.
    m_repeatTimer.reset();
    // The callback stops here if nothing is held, or if a newer press or repeat has raised the
    // counter since it was scheduled.
    if (!m_pressedButton || repeatId != m_pressedRepeatID)
        return;
    m_keyboard.sendKeyAlias(m_buttons[*m_pressedButton].keyAlias);
    // Each send schedules the next one, so the chain runs until stopRepeating or a newer press
    // breaks it.
    scheduleRepeat(kRepeatInterval);
}

}  // namespace pellam
