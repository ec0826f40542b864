/*
 * Turns a device string into a HID host by its prefix: empty gives the platform's own, "sim" or
 * "sim:" the simulator with the rest as scenario, "exec:" an external command.
 */
#include "hostchoice/HostChoice.h"

#include "device/ExecHost.h"
#include "simulator/SimHost.h"

std::shared_ptr<HidHost> MakeHidHost(const std::string& device, std::string& error) {
  if (device.empty()) return MakePlatformHidHost();
  if (device == "sim" || device.rfind("sim:", 0) == 0) {
    return MakeSimHost(device == "sim" ? std::string() : device.substr(4), error);
  }
  if (device.rfind("exec:", 0) == 0) {
    if (device.size() == 5) {
      error = "exec: needs a command";
      return nullptr;
    }
    return MakeExecHost(device.substr(5), error);
  }
  error = "unknown device \"" + device + "\" (use sim, sim:SCENARIO or exec:COMMAND)";
  return nullptr;
}
