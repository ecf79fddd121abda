// What a byte consumer needs of the session that owns it, without knowing the session controller:
// the controller implements this interface and hands itself to the consumers it makes.
#pragma once

#include <string>

namespace pellam {

class DataConsumer;

class ConsumerHost {
public:
    virtual ~ConsumerHost() = default;

    // The session's stream is open.
    virtual bool connected() const = 0;
    // The end of the session is expected: no "Connection Closed" alert follows.
    virtual void setWasExpectingDisconnection(bool expecting) = 0;
    // The session's top-level consumer (the one attached to the stream), or none.
    virtual DataConsumer* consumer() = 0;
    // Shows the fatal alert titled "Stream Error" with the given text. Called on the connect
    // thread; the host moves the alert to the main thread without waiting.
    virtual void showStreamError(const std::string& text) = 0;
};

}  // namespace pellam
