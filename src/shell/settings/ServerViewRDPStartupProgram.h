// The program Windows starts after connecting ("Startup "): its full path and an optional working
// directory, stored as typed when the screen goes.
#pragma once

#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewRDPStartupProgram : public ServerViewGenericDetailController {
public:
    enum Tag { PathField = 1, DirField = 2 };

    using ServerViewGenericDetailController::ServerViewGenericDetailController;

    QString title() const override { return localized("Startup "); }
    std::vector<platform::TableSection> sections() const override;

    void updateViewFromServer() override;
    bool updateServerFromView() override;
    void textChanged(int tag, const QString& text) override;

private:
    QString m_path;
    QString m_dir;
};

}  // namespace pellam
