// The colour depth of the session ("Colors"): two rows with a checkmark on the record's quality;
// a tap stores the choice at once.
#pragma once

#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewQualityController : public ServerViewGenericDetailController {
public:
    using ServerViewGenericDetailController::ServerViewGenericDetailController;

    QString title() const override { return localized("Colors"); }
    std::vector<platform::TableSection> sections() const override;
    void rowTapped(platform::IndexPath path) override;
};

}  // namespace pellam
