// The program's windows on screen, for tests that count them: a screen or an alert that became a
// window of its own shows up here.
#pragma once

#include <vector>

#include <QApplication>
#include <QWidget>

namespace pellam::test {

inline std::vector<QWidget*> visibleTopLevelWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            windows.push_back(widget);
    return windows;
}

}  // namespace pellam::test
