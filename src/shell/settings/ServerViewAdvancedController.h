// The "Advanced" screen: screen size, colours, sound and more options (each a screen of its own)
// and six switches for view and input behaviour. Outside a session it is pushed from the root
// settings screen; in a session the toolbar shows it over the session, where it changes the live
// record and only its switches can be used. Which of the two it is was decided when it was made.
#pragma once

#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewAudio;
class ServerViewQualityController;
class ServerViewRDPPreferences;
class ServerViewResolution;

class ServerViewAdvancedController : public ServerViewGenericDetailController {
public:
    enum Tag {
        RotationSwitch = 1,
        TouchScreenSwitch,
        InvertSwitch,
        ControlsEnabledSwitch,
        MomentumSwitch,
        UnicodeKeyboardSwitch,
    };

    // Asks the session controller whether a session is connected now.
    explicit ServerViewAdvancedController(ServerViewServices& services);
    ~ServerViewAdvancedController() override;

    bool isOnline() const { return m_isOnline; }
    QString title() const override { return localized("Advanced"); }
    std::vector<platform::TableSection> sections() const override;
    bool hasConnectButton() const override;

    void updateViewFromServer() override;
    bool updateServerFromView() override;

    void rowTapped(platform::IndexPath path) override;
    void switchChanged(int tag, bool on) override;

    void toggleControls();
    void toggleTouchscreen();
    void toggleScreenView();
    void updateInvertSwitch();

    // The hidden switch that keeps the screen on while "Controls" is off.
    bool screenViewSwitch() const { return m_screenView; }
    void setScreenViewSwitch(bool on);
    bool switchState(Tag tag) const;

private:
    platform::TableSection switchSection() const;
    platform::TableSection valueSection() const;
    // The member that holds a switch's state; nullptr for a tag of no switch.
    static bool ServerViewAdvancedController::*switchFor(int tag);

    bool m_isOnline;
    QString m_resolutionLabel;
    QString m_qualityLabel;
    QString m_audioLabel;
    bool m_rotation = false;
    bool m_touchScreen = false;
    bool m_invert = false;
    bool m_controlsEnabled = true;
    bool m_momentum = true;
    bool m_unicodeKeyboard = false;
    bool m_screenView = true;

    std::shared_ptr<ServerViewResolution> m_svr;
    std::shared_ptr<ServerViewQualityController> m_svqc;
    std::shared_ptr<ServerViewAudio> m_svra;
    std::shared_ptr<ServerViewRDPPreferences> m_svrp;
};

}  // namespace pellam
