/*
 * Checks the remote-control key panel through a Rig that wires a recording sink, a keyboard
 * handler and the panel to one fake deadline clock. Each test presses and releases buttons found
 * by page, row and column, moves the clock forward, and compares the recorded key events. Each
 * record reads "time: K+ or K- code", with the code in hex. The sink stamps every record with the
 * rig's clock, so the times in the expectations are milliseconds of that clock. Other tests check
 * page grids, titles and images, repeat timing, what ends a repeat, and which page a scroll offset
 * selects.
 */
#include <gtest/gtest.h>

#include "gesture_fakes.h"
#include "screen/controls/RemoteHandler.h"

namespace pellam {
namespace {

using test::RecordingSink;
using Records = std::vector<std::string>;

struct Rig {
    // The default of 1 is the PC layout and 0 the Mac one, as TitlesAndImages uses them. Members
    // start in declaration order, so clock exists before keyboard and panel take it.
    explicit Rig(int computerType = 1)
        : sink(InputSettings{computerType}), keyboard(sink), panel(keyboard, clock, computerType) {
        // The lambda captures this, so a Rig must stay where it was built: a copied or moved rig
        // would still read the old clock.
        sink.clock = [this] { return clock.now(); };
    }
    // Searches the panel's buttons in a line for the grid position and returns its index. A miss
    // adds a non-fatal failure and returns -1.
    int index(int page, int row, int col) const {
        const auto& buttons = panel.buttons();
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].page == page && buttons[i].row == row && buttons[i].col == col)
                return static_cast<int>(i);
        ADD_FAILURE() << "no button at " << page << "," << row << "," << col;
        return -1;
    }
    const RemoteButton& at(int page, int row, int col) const {
        return panel.buttons()[index(page, row, col)];
    }
    // Moves the fake clock to an absolute time, not by a step, so a second call with the same time
    // does nothing.
    void to(int ms) { clock.advanceTo(Millis(ms)); }
    // Hands back everything recorded so far and leaves the sink empty, so each check sees only new
    // events.
    Records take() { return std::exchange(sink.records, {}); }

    RecordingSink sink;
    DeadlineQueue clock;
    KeyboardHandler keyboard;
    RemoteHandler panel;
};

// The grids 3x3, 3x3, 4x4 and 5x4 give 9 + 9 + 16 + 20 = 54 buttons. The extra true argument adds
// the media page.
TEST(RemotePanel, PagesAndTheirGrids) {
    Rig r;
    ASSERT_EQ(4, r.panel.totalPages());
    const int kRows[] = {3, 3, 4, 5};
    const int kCols[] = {3, 3, 4, 4};
    for (int page = 0; page < 4; ++page) {
        EXPECT_EQ(kRows[page], r.panel.rowsInPage(page));
        EXPECT_EQ(kCols[page], r.panel.colsInPage(page));
    }
    EXPECT_EQ(9u + 9 + 16 + 20, r.panel.buttons().size());
    RemoteHandler withMedia(r.keyboard, r.clock, 1, true);
    EXPECT_EQ(5, withMedia.totalPages()) << "media keys add a fifth page";
}

TEST(RemotePanel, TitlesAndImages) {
    Rig pc(1);
    Rig mac(0);
    const struct {
        const char* why;
        // A reference into a rig's button list, so pc and mac must outlive this table, which they
        // do as locals of the same test.
        const RemoteButton& button;
        const char* title;
        const char* image;
    } kCases[] = {
        {"icon key: no title", pc.at(0, 0, 1), "", "up"},
        {"derived title", pc.at(0, 0, 0), "esc", "whitespecialinverted"},
        {"given title", pc.at(1, 1, 2), "select\nall", "whitespecialinverted"},
        {"PC shortcut", pc.at(1, 0, 2), "ctrl-alt-del", "whitespecialinverted"},
        {"Mac shortcut", mac.at(1, 0, 2), "switch", "whitespecialinverted"},
        {"Mac media", mac.at(1, 1, 1), "media", "whitespecialinverted"},
        {"PC tab", pc.at(1, 1, 1), "tab", "whitespecialinverted"},
        {"keypad c", pc.at(3, 4, 2), "c", "whitespecialinverted"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.title, c.button.getTitle());
        EXPECT_EQ(c.image, c.button.getImage());
    }
    EXPECT_EQ("whitespecial", pc.at(0, 0, 0).getImage(true)) << "white while pressed";
}

// A fresh Rig for each case, so no records or repeats carry over. A shortcut wraps its key in the
// modifier: modifier down, key down, key up, modifier up, all at time 0.
TEST(RemotePanel, KeysSendTheirAliases) {
    const struct {
        const char* why;
        int page, row, col;
        Records keys;
    } kCases[] = {
        {"OK is Enter", 0, 1, 1, {"0: K+ ff0d", "0: K- ff0d"}},
        {"keypad c is Backspace", 3, 4, 2, {"0: K+ ff08", "0: K- ff08"}},
        {"keypad enter is Enter", 3, 4, 3, {"0: K+ ff0d", "0: K- ff0d"}},
        {"keypad 7 is the character", 3, 1, 0, {"0: K+ 37", "0: K- 37"}},
        {"Copy is Ctrl+C", 1, 2, 1, {"0: K+ ffe3", "0: K+ 63", "0: K- 63", "0: K- ffe3"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Rig r;
        const int i = r.index(c.page, c.row, c.col);
        r.panel.remoteButtonPressed(i);
        r.panel.remoteButtonReleased(i);
        // Releasing at time 0 ends the repeat before any deadline fires, so only the first press
        // is sent.
        r.to(5000);
        EXPECT_EQ(c.keys, r.take());
    }
}

// Trace: the press sends at 0, the first repeat comes at 800, then one every 100 ms, so at 900.
// The release at 950 cancels the one due at 1000.
TEST(RemotePanel, AutoRepeatAtOnceThenAfterPointEightThenEveryTenth) {
    Rig r;
    const int up = r.index(0, 0, 1);
    r.panel.remoteButtonPressed(up);
    r.to(950);
    r.panel.remoteButtonReleased(up);
    r.to(5000);
    EXPECT_EQ((Records{"0: K+ ff52", "0: K- ff52", "800: K+ ff52", "800: K- ff52", "900: K+ ff52",
                       "900: K- ff52"}),
              r.take());
}

TEST(RemotePanel, RepeatStops) {
    enum class End { Release, Cancel, Hide, Newer };
    const struct {
        const char* why;
        End end;
        Records keys;
    } kCases[] = {
        {"release", End::Release, {"0: K+ ff52", "0: K- ff52"}},
        {"touch cancelled", End::Cancel, {"0: K+ ff52", "0: K- ff52"}},
        {"panel hidden", End::Hide, {"0: K+ ff52", "0: K- ff52"}},
        {"a second key takes the repeat over",
         End::Newer,
         {"0: K+ ff52", "0: K- ff52", "500: K+ ff54", "500: K- ff54", "1300: K+ ff54",
          "1300: K- ff54"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Rig r;
        // Shows the panel, so that in the Hide case the second toggle hides it.
        r.panel.toggleRemote();
        const int up = r.index(0, 0, 1);
        const int down = r.index(0, 2, 1);
        r.panel.remoteButtonPressed(up);
        r.to(500);
        switch (c.end) {
            case End::Release:
                r.panel.remoteButtonReleased(up);
                break;
            case End::Cancel:
                r.panel.stopRepeating();
                break;
            case End::Hide:
                r.panel.toggleRemote();
                break;
            case End::Newer:
                // The down press at 500 cancels up's repeat, which was due at 800. Its own repeat
                // fires at 500 + 800 = 1300, and the release at 1350 stops the next one due at
                // 1400.
                r.panel.remoteButtonPressed(down);
                r.to(1350);
                r.panel.remoteButtonReleased(up);  // the old key's release changes nothing
                r.to(1350);
                r.panel.remoteButtonReleased(down);
                break;
        }
        r.to(5000);
        EXPECT_EQ(c.keys, r.take());
        // Every ending must leave no deadline queued on the clock.
        EXPECT_FALSE(r.clock.nextDeadline()) << "no chain left behind";
    }
}

// A page index past the end is clamped to the last page.
TEST(RemotePanel, OpensAtTheStoredPageAndFollowsTheNearestPage) {
    Rig r;
    r.panel.openAtPage(2);
    EXPECT_EQ(2, r.panel.currentRemotePage());
    r.panel.openAtPage(9);
    EXPECT_EQ(3, r.panel.currentRemotePage()) << "kept within the pages";
    const struct {
        double offset;
        int page;
    } kCases[] = {{0, 0}, {159, 0}, {160, 1}, {320, 1}, {479, 1}, {480, 2}, {960, 3}, {2000, 3}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.offset);
        r.panel.scrollViewDidScroll(c.offset, 320);
        EXPECT_EQ(c.page, r.panel.currentRemotePage());
    }
}

}  // namespace
}  // namespace pellam
