/*
 * Decides whether the window is shown by a phone shell, using Qt's platform plugin name and two
 * environment variables. listNames matches one name against a ':'-separated list, ignoring case.
 */
#include "platform/system/RunningShell.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include <QGuiApplication>

namespace pellam::platform {

namespace {

// True when one of the ':'-separated names in list is name, whatever the case.
bool listNames(const std::string& list, const std::string& name) {
    std::istringstream items(list);
    std::string item;
    // Each piece is compared whole, because the four-iterator std::equal also compares lengths. So
    // "Phosh:GNOME" matches "phosh" but "Phoshy" would not, and an empty list yields no piece and
    // answers false.
    while (std::getline(items, item, ':')) {
        if (std::equal(item.begin(), item.end(), name.begin(), name.end(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    }
    return false;
}

}  // namespace

RunningShell RunningShell::current() {
    return RunningShell({QGuiApplication::platformName().toStdString(),
                         qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString(),
                         qEnvironmentVariable("PLASMA_PLATFORM").toStdString()});
}

bool RunningShell::isPhoneShell() const {
    return listNames(m_facts.currentDesktop, "Phosh") || listNames(m_facts.plasmaPlatform, "phone");
}

}  // namespace pellam::platform
