// The sound settings ("Audio"): whether sound plays, where (this device or the PC) and, on this
// device, in which quality. The sections below the switch come and go with the choices; every
// change reaches the record at once.
#pragma once

#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewAudio : public ServerViewGenericDetailController {
public:
    enum Tag { AudioSwitch = 1 };

    using ServerViewGenericDetailController::ServerViewGenericDetailController;

    QString title() const override { return localized("Audio"); }
    std::vector<platform::TableSection> sections() const override;

    void rowTapped(platform::IndexPath path) override;
    void switchChanged(int tag, bool on) override;
    void doAudioSwitchChanged(bool on);
};

}  // namespace pellam
