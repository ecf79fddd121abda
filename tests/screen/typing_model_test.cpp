/*
 * Tests TypingModel by driving it through Rig the way an on-screen keyboard edits an invisible
 * text field. Each edit hands the whole new text to textViewDidChange. The model turns the change
 * into key records in a RecordingSink and may hand back replacement text for the field. It also
 * keeps typedText as an echo, and the static elidedEcho shortens that echo to a given width.
 */
#include <gtest/gtest.h>

#include "gesture_fakes.h"
#include "screen/controls/TypingModel.h"

namespace pellam {
namespace {

using test::FakeModifiers;
using test::RecordingSink;
using Records = std::vector<std::string>;

// The invisible field as the keyboard edits it, and the keys that leave.
struct Rig {
    // Members start in declaration order, so sink, keyboard, modifiers and typing are each built
    // before the next member takes it; reordering the fields would pass objects that are not yet
    // built.
    Rig() : keyboard(sink), modifiers(keyboard, false), typing(keyboard, &modifiers) {
        keyboard.assignToolbar(&modifiers);
        // The field starts with the filler that keyboardShown returns, seven units as the tests
        // check, so a Backspace always has something to delete.
        field = std::u16string(typing.keyboardShown());
    }
    // The field's text becomes text, as the keyboard made it.
    void edit(std::u16string text) {
        field = std::move(text);
        // A returned replacement, such as the refilled filler, becomes the field, because the next
        // edit is measured against it.
        if (auto replacement = typing.textViewDidChange(field))
            field = *replacement;
    }
    void type(std::u16string_view text) {
        for (char16_t c : text) edit(field + c);
    }
    void backspace(int times = 1) {
        for (int i = 0; i < times; ++i) {
            std::u16string shorter = field;
            shorter.pop_back();
            // A high surrogate left at the end means the removed unit was the low half of a pair,
            // so both halves go, as the emoji test needs.
            if (!shorter.empty() && shorter.back() >= 0xD800 && shorter.back() <= 0xDBFF)
                shorter.pop_back();  // the keyboard deletes whole characters
            edit(shorter);
        }
    }
    // Returns the records so far and empties the sink, so each check sees only what was sent since
    // the last take.
    Records take() { return std::exchange(sink.records, {}); }

    RecordingSink sink;
    KeyboardHandler keyboard;
    FakeModifiers modifiers;
    TypingModel typing;
    std::u16string field;
};

// The pair of records that one Backspace leaves in the sink.
const Records kBackspace = {"K+ ff08", "K- ff08"};

TEST(Typing, TypedCharactersAreSentAndEchoed) {
    Rig r;
    EXPECT_EQ(u"iiiiiii", r.field);
    r.type(u"ab");
    EXPECT_EQ((Records{"K+ 61", "K- 61", "K+ 62", "K- 62"}), r.take());
    EXPECT_EQ(u"ab", r.typing.typedText());
    r.backspace();
    EXPECT_EQ(kBackspace, r.take());
    EXPECT_EQ(u"a", r.typing.typedText());
}

TEST(Typing, DeletingTheFillerRefillsItSoEveryDeletionCounts) {
    Rig r;
    r.backspace(7);
    // Each Backspace leaves two records, so seven deletions of the seven-unit filler give 14.
    EXPECT_EQ(7u * 2, r.take().size());
    EXPECT_EQ(u"iiiiiii", r.field) << "the filler is back after the seventh";
    r.backspace();
    EXPECT_EQ(kBackspace, r.take()) << "an eighth deletion is an eighth Backspace";
}

TEST(Typing, SelectingAllAndDeletingSendsOneBackspacePerCharacter) {
    Rig r;
    r.type(u"xy");
    r.take();
    r.edit(u"");
    // Clearing "iiiiiiixy" removes nine units, filler and typed text alike, so nine Backspaces
    // give 18 records.
    EXPECT_EQ(9u * 2, r.take().size());
    EXPECT_EQ(u"iiiiiii", r.field);
    EXPECT_EQ(u"", r.typing.typedText());
}

TEST(Typing, ACharacterOfTwoUnitsIsOneKeyAndOneBackspace) {
    Rig r;
    // The emoji is two UTF-16 units but gives one pair of key records, and later one Backspace.
    r.edit(r.field + u"\U0001F600");
    EXPECT_EQ((Records{"K+ 1f600", "K- 1f600"}), r.take());
    EXPECT_EQ(u"\U0001F600", r.typing.typedText());
    r.backspace();
    EXPECT_EQ(kBackspace, r.take());
    EXPECT_EQ(u"", r.typing.typedText());
}

TEST(Typing, ReturnSendsEnterAndClearsTheEcho) {
    Rig r;
    r.type(u"ab\ncd");
    EXPECT_EQ((Records{"K+ 61", "K- 61", "K+ 62", "K- 62", "K+ ff0d", "K- ff0d", "K+ 63", "K- 63",
                       "K+ 64", "K- 64"}),
              r.take());
    EXPECT_EQ(u"cd", r.typing.typedText());
}

TEST(Typing, ShiftMakesUpperCaseKeysAndEcho) {
    Rig r;
    // Index 0 is the state read for shift here; when it is locked, 'a' is sent and echoed upper
    // case.
    r.modifiers.states[0] = ModifierLocked;
    r.type(u"a");
    EXPECT_EQ((Records{"K+ 41", "K- 41"}), r.take());
    EXPECT_EQ(u"A", r.typing.typedText());
}

TEST(Typing, TheChangeAfterAToggleIsHeldBackAndSentWithTheNext) {
    Rig r;
    // Called for its effect: the model now holds back the next change and sends it together with
    // the one after.
    r.typing.isRotating();
    r.type(u"a");
    EXPECT_TRUE(r.take().empty());
    r.type(u"b");
    EXPECT_EQ((Records{"K+ 61", "K- 61", "K+ 62", "K- 62"}), r.take());
}

TEST(Typing, EqualLengthsSendNothing) {
    Rig r;
    // The length is unchanged and only the last unit differs, so the model sends nothing.
    r.edit(u"iiiiiij");
    EXPECT_TRUE(r.take().empty());
}

TEST(Typing, LongEchoShowsAnEllipsisAndTheTailThatFits) {
    const auto fitsIn = [](std::size_t units) {
        return [units](std::u16string_view text) { return text.size() <= units; };
    };
    EXPECT_EQ(u"abc", TypingModel::elidedEcho(u"abc", fitsIn(3)));
    // fitsIn(4) leaves room for the ellipsis and three units, giving "…def".
    EXPECT_EQ(u"\u2026def", TypingModel::elidedEcho(u"abcdef", fitsIn(4)));
    EXPECT_EQ(u"\u2026", TypingModel::elidedEcho(u"abcdef", fitsIn(1)));
    EXPECT_EQ(u"\u2026", TypingModel::elidedEcho(u"abcdef", fitsIn(0))) << "the ellipsis alone";
    // The ellipsis plus the emoji's two units make three; with a width of two the pair can't fit,
    // and it is never split.
    EXPECT_EQ(u"\u2026\U0001F600", TypingModel::elidedEcho(u"ab\U0001F600", fitsIn(3)));
    EXPECT_EQ(u"\u2026", TypingModel::elidedEcho(u"ab\U0001F600", fitsIn(2)))
        << "never half a character";
}

TEST(Compose, SendTypesEachCharacterAndNewlinesAsEnter) {
    Rig r;
    r.typing.sendComposedText(u"a\nB");
    EXPECT_EQ((Records{"K+ 61", "K- 61", "K+ ff0d", "K- ff0d", "K+ 42", "K- 42"}), r.take());
}

}  // namespace
}  // namespace pellam
