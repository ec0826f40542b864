/*
 * Runs each control operation as a fixed sequence against CAltimeter and reports through TaskHost.
 * The sequence is: busy on, a check that the channel is open, the device steps, a status or result
 * line, busy off before each return, and finally a ControlOutcome. Emulation events reach the host
 * through EventLines, a listener that exists only for the EmulateLaunch call. It writes a line for
 * each event and passes every event on to an optional second listener.
 */
#include "settings/ControlTasks.h"

#include <cstring>
#include <type_traits>

#include "base/TraceLog.h"
#include "resources/resource.h"
#include "settings/ControlOptionsLines.h"

namespace {

// A line in the status box for each event the emulation reports.
class EventLines : public EmulationListener {
 public:
  EventLines(TaskHost& host, EmulationListener* beside) : host_(host), beside_(beside) {}
  void OnEmulationEvent(uint8_t code, int requestCount) override {
    const std::wstring line = EmulationEventLine(code, requestCount);
    // An event whose line is empty produces no line, but `beside` still hears it.
    if (!line.empty()) host_.AppendResult(line);
    if (beside_) beside_->OnEmulationEvent(code, requestCount);
  }

 private:
  TaskHost& host_;
  EmulationListener* beside_;
};

}  // namespace

ControlOutcome ReadAltitudeTask(CAltimeter& altimeter, TaskHost& host) {
  host.ShowBusy(true);
  if (!altimeter.IsOpen()) {
    host.AppendStatus(kAltimeterNotFoundLine);
    host.ShowBusy(false);
    return ControlOutcome::NotConnected;
  }
  // The settings are read only as the device's handshake before the altitude;
  // the program's own record must come out of it exactly as it went in.
  static_assert(std::is_trivially_copyable_v<SettingsRecord>);
  unsigned char saved[sizeof(SettingsRecord)];
  // The whole record, packet included, is copied as raw bytes, which the static_assert permits.
  std::memcpy(saved, &altimeter.settings, sizeof saved);
  const CommandResult read = altimeter.ReadSettings();
  altimeter.settings.ParsePacket();
  // The record is restored before the read's result is tested, so a failed read also leaves it as
  // it was, and whatever ParsePacket set is undone.
  std::memcpy(&altimeter.settings, saved, sizeof saved);
  if (read != Ok) {
    host.AppendStatus(L"Failed to read settings.\r\n");
    host.ShowBusy(false);
    return ControlOutcome::Failed;
  }
  float metres = 0;
  if (altimeter.ReadAltitude(metres) != Ok) {
    host.AppendStatus(L"Failed.\r\n");
    host.ShowBusy(false);
    return ControlOutcome::Failed;
  }
  host.AppendResult(AltitudeLine(metres));
  host.ShowBusy(false);
  // Only a successful altitude reading asks for a redraw.
  host.RequestRedraw();
  return ControlOutcome::Done;
}

ControlOutcome ReadVoltageTask(CAltimeter& altimeter, TaskHost& host) {
  host.ShowBusy(true);
  if (!altimeter.IsOpen()) {
    host.AppendStatus(kAltimeterNotFoundLine);
    host.ShowBusy(false);
    return ControlOutcome::NotConnected;
  }
  uint16_t tenths = 0;
  if (altimeter.ReadVoltage(tenths) != Ok) {
    host.AppendStatus(L"Failed.\r\n");
    host.ShowBusy(false);
    return ControlOutcome::Failed;
  }
  host.AppendResult(VoltageLine(tenths));
  TraceLog << "Notifying connection..." << std::endl;
  host.ShowBusy(false);
  TraceLog << "Done." << std::endl;
  return ControlOutcome::Done;
}

ControlOutcome FireLinesTask(CAltimeter& altimeter, TaskHost& host) {
  host.ShowBusy(true);
  // Starts as NotConnected, which is the outcome when the channel is closed.
  ControlOutcome outcome = ControlOutcome::NotConnected;
  if (!altimeter.IsOpen()) {
    host.AppendStatus(kAltimeterNotFoundLine);
  } else if (!AnsweredYes(host.Ask(IDS_FIRE_LINES, TaskStyle::YesNo | TaskStyle::IconWarning))) {
    // The charges on the lines go off: nothing fires without a Yes.
    host.AppendStatus(L"The lines were not fired.\r\n");
    outcome = ControlOutcome::Declined;
  } else {
    host.AppendStatus(L"Firing both lines for 2 seconds...\r\n");
    if (altimeter.FireLines() == Ok) {
      host.AppendResult(L"Done.\r\n");
      outcome = ControlOutcome::Done;
    } else {
      host.AppendStatus(L"Failed.\r\n");
      outcome = ControlOutcome::Failed;
    }
  }
  host.ShowBusy(false);
  return outcome;
}

ControlOutcome EmulateLaunchTask(CAltimeter& altimeter, TaskHost& host) {
  // Runs with no second listener.
  return EmulateLaunchTask(altimeter, host, nullptr);
}

ControlOutcome EmulateLaunchTask(CAltimeter& altimeter, TaskHost& host, EmulationListener* beside) {
  // The notice comes before the busy state and before the open check, so it shows even when no
  // device is there. Its answer is not used.
  host.Ask(IDS_CONNECT_BATTERY, TaskStyle::Ok | TaskStyle::IconInformation);
  host.ShowBusy(true);
  ControlOutcome outcome = ControlOutcome::NotConnected;
  if (altimeter.IsOpen()) {
    host.AppendResult(L"Emulating...\r\n");
    // Lives on this stack frame, and only for the EmulateLaunch call.
    EventLines lines(host, beside);
    const bool done = altimeter.EmulateLaunch(&lines);
    host.AppendResult(done ? L"Done.\r\n" : L"Failed.\r\n");
    outcome = done ? ControlOutcome::Done : ControlOutcome::Failed;
  } else {
    host.AppendStatus(kAltimeterNotFoundLine);
  }
  host.ShowBusy(false);
  return outcome;
}
