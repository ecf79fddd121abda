// "More Options ": the RDP performance switches (wallpaper, window drag, menu animation, themes,
// high-quality fonts), the console session and the way to the startup program. The switches are
// the record's rdpPrefs: writing them back rebuilds the whole value from these six bits.
#pragma once

#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewRDPStartupProgram;

class ServerViewRDPPreferences : public ServerViewGenericDetailController {
public:
    // Tags are the switches' bits of rdpPrefs.
    explicit ServerViewRDPPreferences(ServerViewServices& services);
    ~ServerViewRDPPreferences() override;

    QString title() const override { return localized("More Options "); }
    std::vector<platform::TableSection> sections() const override;

    void updateViewFromServer() override;
    bool updateServerFromView() override;

    void rowTapped(platform::IndexPath path) override;
    void switchChanged(int tag, bool on) override;

    // Whether the switch of a bit is on.
    bool switchOn(int bit) const;

private:
    int m_prefs = 0;  // the switches, as the bits they stand for
    QString m_startupLabel;
    std::shared_ptr<ServerViewRDPStartupProgram> m_svsp;
};

}  // namespace pellam
