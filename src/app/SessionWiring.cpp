#include "app/SessionWiring.h"

#include "shell/QuendelAppDelegate.h"

namespace pellam {

void wireSession(QuendelAppDelegate&) {}

}  // namespace pellam
