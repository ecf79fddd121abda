// What a session asks of the device around it, as a phone's application object offers it: the
// network-activity indicator while a connection is being made, and the idle timer held off (no
// screen lock, no idle sleep) while a session is open. The session controller sets both on the
// main thread; setting a value the device already has changes nothing.
#pragma once

namespace pellam::platform {

class DeviceActivity {
public:
    virtual ~DeviceActivity() = default;
    virtual void setNetworkActivityIndicatorVisible(bool visible) = 0;
    virtual void setIdleTimerDisabled(bool disabled) = 0;
};

}  // namespace pellam::platform
