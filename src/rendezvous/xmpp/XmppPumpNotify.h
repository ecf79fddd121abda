// Told by the pump of each change of the XMPP client's state.
#pragma once

#include "rendezvous/xmpp/XmppEngine.h"

namespace pellam::rendezvous {

class XmppPumpNotify {
public:
    virtual ~XmppPumpNotify() = default;
    virtual void OnStateChange(XmppEngine::State state) = 0;
};

}  // namespace pellam::rendezvous
