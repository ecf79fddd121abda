// Localised text. The program ships one language, so a text is its default text (or, without one,
// its key); the calls mark every user-visible text for a later translation table.
#pragma once

#include <QString>

namespace pellam::platform {

QString localizedString(const QString& key, const QString& defaultText = {});

}  // namespace pellam::platform
