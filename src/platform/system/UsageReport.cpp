/*
 * Each entry point ignores its arguments, so callers may mark events at any time and in any order,
 * even without a session.
 */
#include "platform/system/UsageReport.h"

namespace pellam::platform {

void UsageReport::startSession(const QString&) {}
void UsageReport::endSession() {}
void UsageReport::mark(const QString&) {}
void UsageReport::beginSubSession(const QString&, bool) {}
void UsageReport::endSubSession(const QString&) {}
void UsageReport::markSubSession(const QString&) {}

}  // namespace pellam::platform
