// The desktop's keys for "back": Escape, Alt+Left and whatever else the host binds to Back (the
// Back key), as a browser or a file manager has them.
#pragma once

#include <functional>

#include <Qt>

class QWidget;

namespace pellam::platform {

// Calls back when one of the keys is pressed while widget is in use in the given sense (its window
// active, or the focus inside it). The shortcuts belong to widget.
void installBackKeys(QWidget* widget, Qt::ShortcutContext context, std::function<void()> back);

}  // namespace pellam::platform
