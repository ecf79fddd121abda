/*
 * Turns key names, characters and named shortcuts into key-down and key-up records for the input
 * sink. Names resolve through a fixed keycode table, and anything else through its first code
 * point. Shortcut aliases expand to step lists picked once, in the constructor, by whether the
 * record's computer type is Mac. The toolbar handler's modifier at index 0 upper-cases typed
 * characters and is lifted around shortcuts, and each non-modifier key clears the toolbar's
 * non-sticky modifiers.
 */
#include "screen/input/KeyboardHandler.h"

#include <initializer_list>

#include "screen/input/InputSink.h"
#include "screen/input/KeyText.h"
#include "screen/input/ModifierKeys.h"

namespace pellam {

namespace {

constexpr uint32_t kShiftKeysym = 0xFFE1;
constexpr uint32_t kCtrlKeysym = 0xFFE3;
constexpr uint32_t kAltKeysym = 0xFFE9;  // also "Cmd"
constexpr uint32_t kOptKeysym = 0xFFE7;
constexpr uint32_t kWinKeysym = 0xFF5B;

// Several names share a code: Back and Backspace; OK, Enter and a newline; Alt and Cmd; Left and
// Rewind; Right and FastForward.
std::map<std::string, uint32_t, std::less<>> makeKeycodes()
{
    std::map<std::string, uint32_t, std::less<>> codes = {
        {"Ins", 0xFF63},        {"Home", 0xFF50},        {"End", 0xFF57},
        {"PageUp", 0xFF55},     {"PageDown", 0xFF56},    {"Esc", 0xFF1B},
        {"Del", 0xFFFF},        {"Up", 0xFF52},          {"Down", 0xFF54},
        {"Left", 0xFF51},       {"Right", 0xFF53},       {"Back", 0xFF08},
        {"Backspace", 0xFF08},  {"OK", 0xFF0D},          {"Enter", 0xFF0D},
        {"\n", 0xFF0D},         {"Space", 0x0020},       {"Shift", kShiftKeysym},
        {"Ctrl", kCtrlKeysym},  {"Alt", kAltKeysym},     {"Opt", kOptKeysym},
        {"Cmd", kAltKeysym},    {"Win", kWinKeysym},     {"Mute", 173},
        {"VolumeDown", 174},    {"VolumeUp", 175},       {"NextTrack", 176},
        {"PreviousTrack", 177}, {"Stop", 178},           {"Play", 179},
        {"Rewind", 0xFF51},     {"FastForward", 0xFF53}, {"Tab", 0xFF09},
    };
    // F1 to F12 take consecutive codes from 0xFFBE, so F5 gets 0xFFBE + 4 = 0xFFC2.
    for (int n = 1; n <= 12; ++n)
        codes["F" + std::to_string(n)] = 0xFFBE + static_cast<uint32_t>(n - 1);
    return codes;
}

using Steps = std::vector<KeyTypePair>;

// Example: modified({"Opt", "Cmd"}, "=") gives Opt down, Cmd down, = down-up, Cmd up, Opt up, so
// the modifiers are released in reverse order.
Steps modified(std::initializer_list<const char*> held, const char* key)
{
    Steps steps;
    for (const char* modifier : held) steps.push_back({modifier, KeyPressDown});
    steps.push_back({key, KeyPressDownUp});
    for (auto it = std::rbegin(held); it != std::rend(held); ++it)
        steps.push_back({*it, KeyPressUp});
    return steps;
}

// The StateZoom steps split one shortcut in parts: Begin leaves Opt and Cmd down, End lifts them
// in reverse order, and In and Out are bare taps meant to come between them.
std::map<std::string, Steps, std::less<>> makeMacSequences()
{
    return {
        {"Media", modified({"Cmd"}, "Esc")},
        {"Quit", modified({"Cmd"}, "q")},
        {"Close", modified({"Cmd"}, "w")},
        {"Switch", modified({"Cmd"}, "~")},
        {"StateZoomBegin", {{"Opt", KeyPressDown}, {"Cmd", KeyPressDown}}},
        {"StateZoomEnd", {{"Cmd", KeyPressUp}, {"Opt", KeyPressUp}}},
        {"StateZoomIn", {{"=", KeyPressDownUp}}},
        {"StateZoomOut", {{"-", KeyPressDownUp}}},
        {"ZoomIn", modified({"Opt", "Cmd"}, "=")},
        {"ZoomOut", modified({"Opt", "Cmd"}, "-")},
        {"Cut", modified({"Cmd"}, "x")},
        {"Copy", modified({"Cmd"}, "c")},
        {"Paste", modified({"Cmd"}, "v")},
        {"SelectAll", modified({"Cmd"}, "a")},
        {"ShowAllWindows", {{"F9", KeyPressDownUp}}},
        {"ShowDesktop", {{"F11", KeyPressDownUp}}},
    };
}

// Aliases missing from the chosen set, such as Media here, go through sendKeyAlias as a single key
// name.
std::map<std::string, Steps, std::less<>> makePcSequences()
{
    return {
        {"Quit", modified({"Alt"}, "F4")},         {"CtrlAltDel", modified({"Ctrl", "Alt"}, "Del")},
        {"Close", modified({"Ctrl"}, "F4")},       {"StateZoomBegin", {{"Ctrl", KeyPressDown}}},
        {"StateZoomEnd", {{"Ctrl", KeyPressUp}}},  {"StateZoomIn", {{"+", KeyPressDownUp}}},
        {"StateZoomOut", {{"-", KeyPressDownUp}}}, {"ZoomIn", modified({"Ctrl"}, "+")},
        {"ZoomOut", modified({"Ctrl"}, "-")},      {"Cut", modified({"Ctrl"}, "x")},
        {"Copy", modified({"Ctrl"}, "c")},         {"Paste", modified({"Ctrl"}, "v")},
        {"SelectAll", modified({"Ctrl"}, "a")},    {"ShowDesktop", modified({"Win"}, "d")},
    };
}

}  // namespace

// The sequence set is fixed here: a later change of computer type in the record doesn't switch it,
// while controlsEnabled is read again for every key.
KeyboardHandler::KeyboardHandler(InputSink& cc)
    : m_cc(cc),
      m_keycodes(makeKeycodes()),
      m_keyTypeCodes(cc.inputSettings().computerType == kInputComputerTypeMac ? makeMacSequences()
                                                                              : makePcSequences())
{
}

void KeyboardHandler::sendKeyAlias(std::string_view alias)
{
    const auto* steps = getKeyTypeArrayForAlias(alias);
    if (!steps) {
        sendKey(alias, KeyPressDownUp);
        return;
    }
    // A held Shift would turn the shortcut into another one; it is lifted around the sequence.
    if (isShiftOn())
        sendKey("Shift", KeyPressUp);
    // Each step goes through sendKey, so the first non-modifier step clears the toolbar's
    // non-sticky modifiers.
    for (const KeyTypePair& step : *steps) sendKey(step.key, step.keyType);
    // A one-shot Shift released by the sequence's first ordinary key stays released.
    if (isShiftOn())
        sendKey("Shift", KeyPressDown);
}

void KeyboardHandler::sendKey(std::string_view key, KeyPressType pressType)
{
    // An empty or malformed key has no code, and nothing is sent.
    const auto code = getKeycodeForKey(key);
    if (!code)
        return;
    sendKeyCode(*code, pressType);
    // Modifier keysyms leave the toolbar's one-shot modifiers set, so they still apply when the
    // ordinary key of a sequence arrives.
    if (!isModifierKeysym(*code) && m_toolbarHandler)
        m_toolbarHandler->clearNonStickyModifiers();
}

void KeyboardHandler::sendKeyboardKey(std::string_view character)
{
    // With Shift on, "a" becomes "A" and is sent as code point 0x41; no Shift record is sent for
    // it here.
    if (isShiftOn())
        sendKey(upperCased(character), KeyPressDownUp);
    else
        sendKey(character, KeyPressDownUp);
}

void KeyboardHandler::sendKeyCode(uint32_t key, KeyPressType pressType)
{
    // Read per call, so with controls off both halves of a press are dropped, a release included.
    if (!m_cc.inputSettings().controlsEnabled)
        return;
    if (pressType == KeyPressDown || pressType == KeyPressDownUp)
        m_cc.sendKeyInput(makeKeyEvent(true, key));
    if (pressType == KeyPressUp || pressType == KeyPressDownUp)
        m_cc.sendKeyInput(makeKeyEvent(false, key));
}

std::optional<uint32_t> KeyboardHandler::getKeycodeForKey(std::string_view key) const
{
    // Key names come first: "Space" is 0x20, not the code of S. Otherwise the first character's
    // code point is the keycode, so "é" gives 0xE9 and any later characters are ignored.
    if (auto it = m_keycodes.find(key); it != m_keycodes.end())
        return it->second;
    const auto cp = firstCodePoint(key);
    if (!cp)
        return std::nullopt;
    return static_cast<uint32_t>(*cp);
}

const std::vector<KeyTypePair>* KeyboardHandler::getKeyTypeArrayForAlias(
    std::string_view alias) const
{
    // The transparent comparator lets a string_view search the map without building a std::string.
    auto it = m_keyTypeCodes.find(alias);
    return it == m_keyTypeCodes.end() ? nullptr : &it->second;
}

bool KeyboardHandler::isShiftOn() const
{
    // Any state other than ModifierOff counts as on; with no toolbar handler, Shift is never on.
    return m_toolbarHandler && m_toolbarHandler->getModifierForIndex(0) != ModifierOff;
}

bool KeyboardHandler::isModifierKeysym(uint32_t key)
{
    // Alt and Cmd share one keysym, so this tests five values.
    return key == kShiftKeysym || key == kCtrlKeysym || key == kAltKeysym || key == kOptKeysym ||
           key == kWinKeysym;
}

}  // namespace pellam
