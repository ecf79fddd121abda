/*
 * Returns the default text, or the key itself when the default text is empty.
 */
#include "platform/system/Localize.h"

namespace pellam::platform {

QString localizedString(const QString& key, const QString& defaultText)
{
    return defaultText.isEmpty() ? key : defaultText;
}

}  // namespace pellam::platform
