// ulktool emulate: the control options dialog's "Emulate Launch...": the
// flight of a data set file is fed to the device while its events are shown.
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <algorithm>
#include <memory>
#include <optional>

#include "device/Altimeter.h"
#include "settings/ControlTasks.h"
#include "flightdata/Export.h"
#include "tool/FlightInput.h"
#include "tool/Tool.h"
#include "tool/ToolDevice.h"
#include "flightdata/DataSetFile.h"

namespace {

std::atomic<bool>* interruptFlag = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

// Ctrl-C (or a kill) stops the emulation as closing the dialog does; a second
// one ends the tool at once, should the device never ask again.
void OnInterrupt(int) {
  if (interruptFlag) interruptFlag->store(true);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

void Restore(int signal, void (*previous)(int)) { std::signal(signal, previous == SIG_ERR ? SIG_DFL : previous); }

// The simulation's event nearest in kind to each of the device's, beside it:
// a simulation fed to the device shows where its settings would fire.
class SimulationBeside : public EmulationListener {
 public:
  SimulationBeside(std::ostream& out, const std::vector<SimulationEvent>& events) : out_(out), events_(events) {}

  void OnEmulationEvent(uint8_t code, int requestCount) override {
    std::vector<const char*> kinds;
    int nth = 0;  // of the deployments: line A the first, line B the second
    switch (static_cast<ReplyCode>(code)) {
      case ReplyCode::LaunchDetected: kinds = {"LIFTOFF", "LAUNCH", "IGNITION"}; break;
      case ReplyCode::LineAFired: kinds = {"RECOVERY_DEVICE_DEPLOYMENT"}; break;
      case ReplyCode::LineBFired: kinds = {"RECOVERY_DEVICE_DEPLOYMENT"}; nth = 1; break;
      case ReplyCode::ApogeeDetected: kinds = {"APOGEE"}; break;
      case ReplyCode::EndOfLaunch: kinds = {"GROUND_HIT"}; break;
      default: return;
    }
    // The device has had the samples up to this request; the first 113 are the pad's.
    const double at = std::max(0, requestCount - kGroundRequests) * 0.1;
    out_ << "  at " << FormatStreamNumber(at) << " s of the flight; the simulation: ";
    for (const char* kind : kinds) {
      int seen = 0;
      for (const SimulationEvent& e : events_) {
        if (e.name != kind || seen++ != nth) continue;
        out_ << e.name << " at " << FormatStreamNumber(e.time) << " s\n";
        return;
      }
    }
    out_ << "none\n";
  }

 private:
  static constexpr int kGroundRequests = 113;
  std::ostream& out_;
  const std::vector<SimulationEvent>& events_;
};

int RunEmulate(ToolContext& context, const std::string& input, std::optional<double> ground) {
  if (input.empty()) return context.Usage("emulate takes one data set file");
  CAltimeter altimeter;
  // A simulation is read whole and checked (its altitudes within what the
  // protocol carries) before the device is touched.
  std::optional<std::vector<SimulationEvent>> events;
  if (!LoadInputInto(context, input, ground, altimeter, &events)) return kExitFailed;
  altimeter.SelectDataSet(0);
  if (!altimeter.FlightDecoded()) {
    context.err << "ulktool: " << input << " holds no samples to emulate\n";
    return kExitFailed;
  }
  int status = ConnectNormal(context, altimeter);
  if (status != kExitOk) return status;

  ToolTaskHost host(context.err, context.out);
  std::optional<SimulationBeside> beside;
  if (events) beside.emplace(context.out, *events);
  interruptFlag = &altimeter.cancelRequested;
  auto previousInt = std::signal(SIGINT, OnInterrupt);
  auto previousTerm = std::signal(SIGTERM, OnInterrupt);
  const ControlOutcome outcome = EmulateLaunchTask(altimeter, host, beside ? &*beside : nullptr);
  Restore(SIGINT, previousInt);
  Restore(SIGTERM, previousTerm);
  interruptFlag = nullptr;
  return ExitOf(outcome);
}

ToolRunner DeclareEmulate(CLI::App& command) {
  struct Options {
    std::string input;
    std::optional<double> ground;
  };
  auto o = std::make_shared<Options>();
  command.add_option("FILE", o->input,
                     "the data set file whose flight is fed (- for standard input), or a simulation export (.csv)");
  AddGroundOption(command, o->ground);
  return [o](ToolContext& context) { return RunEmulate(context, o->input, o->ground); };
}

}  // namespace

ULK_TOOL_COMMAND("emulate", "emulate FILE.ulk|SIM.csv [--ground METRES]",
                 "feed the flight of data set 1 to the device and show the events it reports (Ctrl-C stops)",
                 DeclareEmulate);
