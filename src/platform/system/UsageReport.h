// The usage-report kit: the program tells it of events by name and relies on no answer. This one
// keeps nothing and sends nothing.
#pragma once

#include <QString>

namespace pellam::platform {

class UsageReport {
public:
    // The application session: starts with the kit's application code, ends at termination.
    static void startSession(const QString& applicationCode);
    static void endSession();
    // A named event ("connectWithPasswordToServer", "cannotBeReached", ...).
    static void mark(const QString& name);
    // A sub-session ("Connected Session"), optionally timed, and the marks made within it.
    static void beginSubSession(const QString& name, bool timed = false);
    static void endSubSession(const QString& name);
    static void markSubSession(const QString& name);
};

}  // namespace pellam::platform
