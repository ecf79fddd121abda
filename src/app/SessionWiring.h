// Where the application joins the session controller to the rest of the program: the protocol
// consumers, the session screen, the settings screens the controller reopens, the SSH and
// rendezvous tunnels, and what the server tabs call (the settings screens). Made once, before the
// lists are built; while it lives the controller uses its pieces, and it takes them back from the
// controller when it goes.
#pragma once

#include <memory>

namespace pellam {

class QuendelAppDelegate;

class SessionWiring {
public:
    explicit SessionWiring(QuendelAppDelegate& delegate);
    ~SessionWiring();
    SessionWiring(const SessionWiring&) = delete;
    SessionWiring& operator=(const SessionWiring&) = delete;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace pellam
