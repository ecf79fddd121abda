// The remote-control panel's logic: the paged table of large keys (arrows and OK, shortcuts,
// navigation and function keys, a keypad), the page shown, showing and hiding, and the auto-repeat
// of a held key: its alias is sent at once, again 0.8 s later and then every 0.1 s until the
// finger lifts. Each send is a whole alias, so the remote computer sees separate key strokes.
// The repeat stops when the key is released, the touch is cancelled, the panel hides or the
// session ends. Timers run on a clock the owner advances, so tests drive time by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "screen/controls/RemoteButton.h"
#include "screen/input/DeadlineQueue.h"

namespace pellam {

class KeyboardHandler;

class RemoteHandler {
public:
    static constexpr Millis kFirstRepeat{800};
    static constexpr Millis kRepeatInterval{100};

    // A Mac (computer type 0) gets its own shortcuts on page 1; the media page exists only for a
    // computer that reports media keys.
    RemoteHandler(KeyboardHandler& keyboard, DeadlineQueue& timers, int computerType,
                  bool supportsMediaKeys = false);
    RemoteHandler(const RemoteHandler&) = delete;
    RemoteHandler& operator=(const RemoteHandler&) = delete;
    ~RemoteHandler();

    const std::vector<RemoteButton>& buttons() const { return m_buttons; }
    int totalPages() const { return m_totalPages; }
    int rowsInPage(int page) const;
    int colsInPage(int page) const;

    // The page the panel opens at (the record's last page, kept within the pages).
    void openAtPage(int page);
    int currentRemotePage() const { return m_currentRemotePage; }
    // The page nearest to a horizontal offset of the paging view whose pages are width wide.
    void scrollViewDidScroll(double offsetX, double pageWidth);

    bool visible() const { return m_visible; }
    void toggleRemote();
    void hideRemote();

    // Touch down on the button at index (into buttons()); touch up inside or outside it.
    void remoteButtonPressed(int index);
    void remoteButtonReleased(int index);
    // The touch was taken away or the session ends: no key repeats any more.
    void stopRepeating();
    std::optional<int> pressedButton() const { return m_pressedButton; }

private:
    void sendPressedButton(uint64_t repeatId);
    void scheduleRepeat(Millis delay);

    KeyboardHandler& m_keyboard;
    DeadlineQueue& m_timers;
    std::vector<RemoteButton> m_buttons;
    int m_totalPages = 0;
    std::vector<int> m_rows;
    std::vector<int> m_cols;
    int m_currentRemotePage = 0;
    bool m_visible = false;
    std::optional<int> m_pressedButton;
    uint64_t m_pressedRepeatID = 0;
    std::optional<DeadlineQueue::Id> m_repeatTimer;
};

}  // namespace pellam
