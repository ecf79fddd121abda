#include "rendezvous/runtime/HostAddress.h"

namespace pellam::rendezvous {

std::string HostAddress::toString() const
{
    const bool ipv6 = m_host.find(':') != std::string::npos;
    return (ipv6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

}  // namespace pellam::rendezvous
