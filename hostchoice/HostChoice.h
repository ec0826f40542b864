// The one place that turns the device named by ULKUSB_DEVICE or ulktool --device
// into a host: the only code that knows every host there is.
#pragma once

#include <memory>
#include <string>

#include "device/HidHost.h"

// "" = the platform's real HID, "sim" or "sim:SCENARIO" = the simulator,
// "exec:COMMAND" = an external device process. Null with a message in error
// when the device named is not understood.
std::shared_ptr<HidHost> MakeHidHost(const std::string& device, std::string& error);
