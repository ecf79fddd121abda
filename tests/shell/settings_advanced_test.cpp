// The Advanced screen with its switches, outside a session and inside one, and the screens it
// opens: screen size, colours, sound, more options and the startup program, driven through their
// logic.
#include <gtest/gtest.h>

#include "shell/settings/ServerViewAdvancedController.h"
#include "shell/settings/ServerViewAudio.h"
#include "shell/settings/ServerViewQualityController.h"
#include "shell/settings/ServerViewRDPPreferences.h"
#include "shell/settings/ServerViewRDPStartupProgram.h"
#include "shell/settings/ServerViewResolution.h"
#include "shell/settings_fixture.h"

namespace pellam::test {
namespace {

using Advanced = ServerViewAdvancedController;
using Lines = std::vector<std::string>;

class SettingsAdvanced : public SettingsFixture {};

TEST_F(SettingsAdvanced, OutsideASessionValuesComeFirstAndOpenTheirScreens) {
    auto record = savedServer(QStringLiteral("Office"));
    auto advanced = open<Advanced>(record);
    EXPECT_EQ("Advanced", advanced->title().toStdString());
    EXPECT_FALSE(advanced->isOnline());
    EXPECT_TRUE(advanced->hasConnectButton());
    EXPECT_EQ((Lines{"#", "Resolution = 800 x 600 >", "Colors = Thousands >",
                     "Audio = " + record->getAudioTitle().toStdString() + " >", "More options >",
                     "#", "Rotation Lock (off)", "Touchscreen Mode (off)", "Invert Mouse (off)",
                     "Controls (on)", "Cursor Momentum (on)", "Unicode Keys (off)"}),
              describe(advanced->sections()));

    for (int row = 0; row < 4; ++row) {
        advanced->rowTapped({0, row});
    }
    EXPECT_EQ((Lines{"push Resolution", "push Colors", "push Audio", "push More Options "}),
              m_display.take());
    // The sub-screens live as long as the Advanced screen and get the record again each time.
    advanced->rowTapped({0, 0});
    EXPECT_EQ(m_display.pushed[0], m_display.pushed[4]);
    EXPECT_EQ(record, m_display.pushed[0]->server());
}

TEST_F(SettingsAdvanced, InASessionOnlyTheSwitchesWork) {
    m_sessionConnected = true;
    auto record = savedServer(QStringLiteral("Office"));
    auto advanced = open<Advanced>(record);
    EXPECT_TRUE(advanced->isOnline());
    EXPECT_FALSE(advanced->hasConnectButton());
    const Lines shown = describe(advanced->sections());
    EXPECT_EQ((Lines{"#", "Rotation Lock (off)"}), Lines(shown.begin(), shown.begin() + 2));
    EXPECT_EQ((Lines{"#", "Resolution = 800 x 600", "Colors = Thousands",
                     "Audio = " + record->getAudioTitle().toStdString(),
                     "~ To edit the above settings, tap the server's\nblue arrow button in the "
                     "main Servers list."}),
              Lines(shown.begin() + 7, shown.end()));
    for (int row = 0; row < 3; ++row) {
        advanced->rowTapped({1, row});
    }
    EXPECT_EQ(Lines{}, m_display.take());
    m_sessionConnected = false;  // decided when the screen was made
    EXPECT_TRUE(advanced->isOnline());

    advanced->switchChanged(Advanced::MomentumSwitch, false);
    EXPECT_FALSE(record->momentum());
}

TEST_F(SettingsAdvanced, EachSwitchWritesItsField) {
    const struct {
        Advanced::Tag tag;
        bool (ServerInfo::*field)() const;
    } kCases[] = {
        {Advanced::RotationSwitch, &ServerInfo::lockRotation},
        {Advanced::TouchScreenSwitch, &ServerInfo::isTouchScreen},
        {Advanced::ControlsEnabledSwitch, &ServerInfo::controlsEnabled},
        {Advanced::MomentumSwitch, &ServerInfo::momentum},
        {Advanced::UnicodeKeyboardSwitch, &ServerInfo::rdpUnicodeKeyboardEnabled},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.tag);
        auto record = savedServer(QStringLiteral("Office"));
        auto advanced = open<Advanced>(record);
        const bool before = ((*record).*c.field)();
        advanced->switchChanged(c.tag, !before);
        EXPECT_EQ(!before, ((*record).*c.field)());
        restart();
        EXPECT_EQ(!before, ((*reloaded(QStringLiteral("Office"))).*c.field)());
        m_store->deleteServer(reloaded(QStringLiteral("Office")),
                              ServerManager::DiscoveredTab::Unchanged);
    }
    // "Invert Mouse" is the opposite of isQuendel.
    auto record = savedServer(QStringLiteral("Office"));
    auto advanced = open<Advanced>(record);
    advanced->switchChanged(Advanced::InvertSwitch, true);
    EXPECT_FALSE(record->isQuendel());
}

TEST_F(SettingsAdvanced, ControlsInvertAndScreenViewStayCoupled) {
    auto record = savedServer(QStringLiteral("Office"));
    record->setScreenView(false);
    auto advanced = open<Advanced>(record);

    // Turning "Controls" off with the hidden screen view off turns the screen view on.
    advanced->switchChanged(Advanced::ControlsEnabledSwitch, false);
    EXPECT_FALSE(record->controlsEnabled());
    EXPECT_TRUE(record->screenView());
    EXPECT_TRUE(advanced->switchState(Advanced::InvertSwitch));  // shown on while controls are off
    EXPECT_TRUE(record->isQuendel());  // but that is not the user's choice: nothing written

    // And back on: the invert switch shows NOT isQuendel again.
    advanced->switchChanged(Advanced::ControlsEnabledSwitch, true);
    EXPECT_FALSE(advanced->switchState(Advanced::InvertSwitch));

    // The hidden switch turned off while "Controls" is off turns "Controls" back on.
    advanced->switchChanged(Advanced::ControlsEnabledSwitch, false);
    advanced->setScreenViewSwitch(false);
    EXPECT_TRUE(record->controlsEnabled());
    EXPECT_FALSE(record->screenView());
}

TEST_F(SettingsAdvanced, TouchscreenModeLeavesIsQuendelAlone) {
    auto record = savedServer(QStringLiteral("Office"));
    auto advanced = open<Advanced>(record);
    advanced->switchChanged(Advanced::TouchScreenSwitch, true);
    advanced->switchChanged(Advanced::InvertSwitch, true);
    record->setIsTouchScreen(false);
    EXPECT_TRUE(record->isQuendel());

    auto panel = makeServer(QStringLiteral("Panel"), ServerTypeManual);
    panel->setComputerType(ComputerTypeTouchPanel);
    const Lines shown = describe(open<Advanced>(panel)->sections());
    EXPECT_EQ("Touchscreen Mode (on) (-)", shown[7]);
    EXPECT_EQ("Invert Mouse (on) (-)", shown[8]);
}

TEST_F(SettingsAdvanced, RotationLockStoresTheOrientationWhenSwitchedOn) {
    auto record = savedServer(QStringLiteral("Office"));
    auto advanced = open<Advanced>(record);
    m_orientation = 3;
    advanced->switchChanged(Advanced::RotationSwitch, true);
    EXPECT_EQ(3, record->lockRotationOrientation());
    m_orientation = 4;
    advanced->updateServerFromView();  // still on: the stored orientation stays
    EXPECT_EQ(3, record->lockRotationOrientation());
    advanced->switchChanged(Advanced::RotationSwitch, false);
    advanced->switchChanged(Advanced::RotationSwitch, true);
    EXPECT_EQ(4, record->lockRotationOrientation());
}

// --- Resolution --------------------------------------------------------------------------------

TEST_F(SettingsAdvanced, ResolutionRowsAndPresetPosition) {
    auto record = savedServer(QStringLiteral("Office"));
    auto resolution = open<ServerViewResolution>(record);
    EXPECT_EQ((Lines{"#", "Width [800] ?Width", "Height [600] ?Height", "Preset <2/8>",
                     "~ Choose a preset or customize by tapping the width and height fields"}),
              describe(resolution->sections()));

    const struct {
        int width, height, slider;
    } kCases[] = {
        {640, 480, 0},   {100, 100, 0},   {800, 600, 2},   {1440, 900, 5},
        {1600, 1000, 7}, {1920, 1200, 8}, {2048, 1536, 8},  // larger than every preset: the slider
                                                            // stays where it was
        {1024, 768, 3},  {4000, 4000, 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        record->setScreenWidth(c.width);
        record->setScreenHeight(c.height);
        resolution->viewWillAppear();
        EXPECT_EQ(c.slider, resolution->sliderValue());
    }
}

TEST_F(SettingsAdvanced, PresetFillsTheFieldsAndLeavingStoresThem) {
    auto record = savedServer(QStringLiteral("Office"));
    auto resolution = open<ServerViewResolution>(record);
    resolution->sliderChanged(ServerViewResolution::PresetSlider, 6);
    EXPECT_EQ("1440", resolution->widthText().toStdString());
    EXPECT_EQ("900", resolution->heightText().toStdString());
    EXPECT_EQ(800, record->screenWidth());  // only when the screen goes
    resolution->viewWillDisappear();
    restart();
    EXPECT_EQ(1440, reloaded(QStringLiteral("Office"))->screenWidth());
    EXPECT_EQ(900, reloaded(QStringLiteral("Office"))->screenHeight());
}

TEST_F(SettingsAdvanced, ImpossibleScreenSizesAreRefused) {
    const struct {
        const char* width;
        const char* height;
        bool accepted;
    } kCases[] = {
        {"1024", "768", true}, {"200", "8192", true},         {" 1280 ", "720", true},
        {"199", "768", false}, {"1024", "8193", false},       {"abc", "768", false},
        {"", "768", false},    {"-800", "600", false},        {"+800", "600", false},
        {"1024", "0", false},  {"99999999999", "600", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        auto record = std::make_shared<ServerInfo>();
        auto resolution = open<ServerViewResolution>(record);
        resolution->textChanged(ServerViewResolution::WidthField, QString::fromUtf8(c.width));
        resolution->textChanged(ServerViewResolution::HeightField, QString::fromUtf8(c.height));
        EXPECT_EQ(c.accepted, resolution->updateServerFromView());
        const Lines asked = m_display.take();
        if (c.accepted) {
            EXPECT_EQ(QString::fromUtf8(c.width).trimmed().toInt(), record->screenWidth());
            EXPECT_EQ(Lines{}, asked);
        } else {
            EXPECT_EQ(800, record->screenWidth());
            EXPECT_EQ(600, record->screenHeight());
            EXPECT_EQ((Lines{"alert Invalid Screen Size", "reload"}), asked);
            EXPECT_EQ("800", resolution->widthText().toStdString());
        }
    }
}

// --- Colours, sound ----------------------------------------------------------------------------

TEST_F(SettingsAdvanced, ColorsCheckAndStoreTheQuality) {
    auto record = savedServer(QStringLiteral("Office"));
    auto colors = open<ServerViewQualityController>(record);
    EXPECT_EQ((Lines{"#", "Hundreds", "Thousands v",
                     "~ Select Hundreds for faster screen refreshes on slow connections"}),
              describe(colors->sections()));
    colors->rowTapped({0, 0});
    const Lines shown = describe(colors->sections());
    EXPECT_EQ((Lines{"#", "Hundreds v", "Thousands"}), Lines(shown.begin(), shown.end() - 1));
    restart();
    EXPECT_EQ(0, reloaded(QStringLiteral("Office"))->quality());
}

TEST_F(SettingsAdvanced, AudioSectionsFollowTheChoices) {
    auto record = savedServer(QStringLiteral("Office"));
    auto audio = open<ServerViewAudio>(record);
    const std::string device = ServerInfo::getShortDeviceModel().toStdString();
    EXPECT_EQ((Lines{"#", "Play audio (on)", "# Play audio on", device + " v", "PC", "# Quality",
                     "High v", "Medium", "Low",
                     "~ High quality requires a 3G or WiFi connection. Select lower quality on "
                     "slow connections."}),
              describe(audio->sections()));

    audio->rowTapped({2, 2});
    EXPECT_EQ(2, record->rdpAudioQuality());
    audio->rowTapped({1, 1});  // to the PC: no quality section
    EXPECT_EQ(1, record->rdpAudioPrefs());
    EXPECT_EQ((Lines{"#", "Play audio (on)", "# Play audio on", device, "PC v"}),
              describe(audio->sections()));

    audio->switchChanged(ServerViewAudio::AudioSwitch, false);
    EXPECT_FALSE(record->isRdpAudioOn());
    EXPECT_EQ((Lines{"#", "Play audio (off)"}), describe(audio->sections()));
    audio->switchChanged(ServerViewAudio::AudioSwitch, true);
    EXPECT_EQ(2u + 3u, describe(audio->sections()).size());  // two sections with "PC" chosen
    audio->rowTapped({1, 0});
    const Lines three = describe(audio->sections());
    EXPECT_EQ(3, std::count_if(three.begin(), three.end(),
                               [](const std::string& l) { return l[0] == '#'; }));
    restart();
    auto stored = reloaded(QStringLiteral("Office"));
    EXPECT_TRUE(stored->isRdpAudioOn());
    EXPECT_EQ(0, stored->rdpAudioPrefs());
    EXPECT_EQ(2, stored->rdpAudioQuality());
}

// --- More options, startup program -------------------------------------------------------------

TEST_F(SettingsAdvanced, MoreOptionsShowTheBitsOfRdpPrefs) {
    auto record = savedServer(QStringLiteral("Office"));
    auto more = open<ServerViewRDPPreferences>(record);
    EXPECT_EQ("More Options ", more->title().toStdString());
    EXPECT_EQ((Lines{"# Performance", "Wallpaper (off)", "Window Drag (off)",
                     "Menu Animation (off)", "Themes (on)", "High Quality Fonts (off)",
                     "# Windows Server", "Console Session (off)", "Startup Program = None >"}),
              describe(more->sections()));
    more->rowTapped({1, 1});
    more->rowTapped({1, 1});
    EXPECT_EQ((Lines{"push Startup ", "push Startup "}), m_display.take());
    EXPECT_EQ(m_display.pushed[0], m_display.pushed[1]);
}

TEST_F(SettingsAdvanced, EachMoreOptionsSwitchWritesItsBitAndNothingElseSurvives) {
    const struct {
        int bit;
        bool on;  // the switch state that sets the bit
    } kCases[] = {
        {RdpPrefNoWallpaper, false},      {RdpPrefNoFullWindowDrag, false},
        {RdpPrefNoMenuAnimations, false}, {RdpPrefNoThemes, false},
        {RdpPrefFontSmoothing, true},     {RdpPrefConsoleSession, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bit);
        auto record = std::make_shared<ServerInfo>();
        record->setRdpPrefs(0xFFFF ^ c.bit);  // every bit but this one
        auto more = open<ServerViewRDPPreferences>(record);
        more->switchChanged(c.bit, c.on);
        EXPECT_EQ(0x108F, record->rdpPrefs());  // the six bits, and no other
        more->switchChanged(c.bit, !c.on);
        EXPECT_EQ(0x108F & ~c.bit, record->rdpPrefs());
    }
}

TEST_F(SettingsAdvanced, StartupProgramIsStoredAsTyped) {
    auto record = savedServer(QStringLiteral("Office"));
    auto startup = open<ServerViewRDPStartupProgram>(record);
    EXPECT_EQ((Lines{"#", "Path [] ?Program path", "Directory [] ?Working Directory",
                     "~ Windows will start the program automatically after connecting. Enter the "
                     "full program path and file name. The working directory is optional."}),
              describe(startup->sections()));
    startup->textChanged(ServerViewRDPStartupProgram::PathField,
                         QStringLiteral("C:\\Tools\\calc.exe"));
    startup->textChanged(ServerViewRDPStartupProgram::DirField, QStringLiteral("C:\\Tools"));
    startup->viewWillDisappear();
    restart();
    auto stored = reloaded(QStringLiteral("Office"));
    EXPECT_EQ("C:\\Tools\\calc.exe", stored->rdpStartupAppPath().toStdString());
    EXPECT_EQ("C:\\Tools", stored->rdpStartupAppDir().toStdString());
    auto more = open<ServerViewRDPPreferences>(stored);
    EXPECT_EQ("Startup Program = calc.exe >", describe(more->sections()).back());
}

}  // namespace
}  // namespace pellam::test
