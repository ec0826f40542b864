#include "hostchoice/HostChoice.h"

#include "device/ExecHost.h"
#include "simulator/SimHost.h"

std::shared_ptr<HidHost> MakeHidHost(const std::string& spec, std::string& error) {
  if (spec.empty()) return MakePlatformHidHost();
  if (spec == "sim" || spec.rfind("sim:", 0) == 0) {
    return MakeSimHost(spec == "sim" ? std::string() : spec.substr(4), error);
  }
  if (spec.rfind("exec:", 0) == 0) {
    if (spec.size() == 5) {
      error = "exec: needs a command";
      return nullptr;
    }
    return MakeExecHost(spec.substr(5), error);
  }
  error = "unknown device \"" + spec + "\" (use sim, sim:SCENARIO or exec:COMMAND)";
  return nullptr;
}
