// Where the application joins the session controller to the rest of the program: the protocol
// consumers, the session screen, the settings screens the controller reopens, and what the server
// tabs call (discovery, the settings screens). Called once, before the lists are built.
#pragma once

namespace pellam {

class QuendelAppDelegate;

void wireSession(QuendelAppDelegate& delegate);

}  // namespace pellam
