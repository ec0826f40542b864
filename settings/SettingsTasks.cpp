#include "settings/SettingsTasks.h"

#include <algorithm>
#include <cstdint>

#include "base/ToWideDecimal.h"
#include "resources/resource.h"
#include "settings/SettingsForm.h"

namespace {

// What a write would put on the device: the form taken onto the record where
// the host has one. Then the warnings of a value the user may not mean, each a
// question that stops the write unless answered Yes. Nothing changes the
// record here: the caller takes what was collected once the user has agreed.
SettingsOutcome CollectSettings(CAltimeter& altimeter, TaskHost& host, SettingsRecord& collected) {
  collected = altimeter.settings;
  SettingsControls controls;
  if (host.ReadSettingsForm(controls)) {
    if (const FormRefusal refusal = CollectSettingsForm(controls, collected)) {
      host.Ask(refusal.StringId(), TaskStyle::IconError);
      return SettingsOutcome::FormRefused;
    }
  }
  constexpr uint32_t kWarning = TaskStyle::YesNo | TaskStyle::IconWarning | TaskStyle::DefaultNo;
  if (InhibitIsLarge(collected) && !AnsweredYes(host.Ask(IDS_INHIBIT_LARGE, kWarning)))
    return SettingsOutcome::Declined;
  if (LineIsDisabled(collected) && !AnsweredYes(host.Ask(IDS_LINES_DISABLED, kWarning)))
    return SettingsOutcome::Declined;
  return SettingsOutcome::Done;
}

// Before a write: the flight memory erased, with its lines.
bool ClearBeforeWrite(CAltimeter& altimeter, TaskHost& host) {
  if (!ClearFlightMemory(altimeter, host)) return false;
  host.AppendStatus(L"Data cleared.\r\n");
  return true;
}

bool ClearsFlightDataAgreed(TaskHost& host) {
  return AnsweredYes(host.Ask(IDS_WRITE_CLEARS_DATA, TaskStyle::YesNo | TaskStyle::IconWarning));
}

}  // namespace

bool ClearFlightMemory(CAltimeter& altimeter, TaskHost& host) {
  host.AppendStatus(L"Clearing data... please wait a few seconds.\r\n");
  if (altimeter.ClearMemory() != Ok) {
    host.ShowBusy(false);
    host.AppendStatus(L"Failed to clear data.\r\n");
    return false;
  }
  return true;
}

SettingsOutcome ReadDeviceSettings(CAltimeter& altimeter, TaskHost& host) {
  host.AppendStatus(L"Attempting to connect to device.\r\n");
  if (!altimeter.IsOpen()) {
    host.OfferRetry();
    host.AppendStatus(kAltimeterNotFoundLine);
    return SettingsOutcome::NotConnected;
  }
  host.AppendStatus(L"Altimeter found! Reading settings...\r\n");
  if (altimeter.ReadSettings() != Ok) {
    host.OfferRetry();
    host.AppendStatus(L"Failed to read settings.\r\n");
    return SettingsOutcome::Failed;
  }
  return SettingsOutcome::Done;
}

SettingsOutcome ReadSettingsTask(CAltimeter& altimeter, TaskHost& host, SettingsPacket* asRead) {
  const SettingsOutcome read = ReadDeviceSettings(altimeter, host);
  if (read != SettingsOutcome::Done) return read;
  if (asRead) *asRead = altimeter.settings.packet;
  const bool valid = altimeter.settings.ParsePacket();
  if (valid) {
    host.AppendStatus(L"Settings read successfully.\r\n");
  } else {
    // A packet that fails its checksum is never shown.
    host.AppendStatus(L"Checksum failed. The device settings are invalid.\r\n");
    host.AppendStatus(L"Displaying default settings.\r\n");
    altimeter.settings.LoadDefaults();
    altimeter.settings.ParsePacket();
  }
  host.ShowSettings(altimeter.settings);
  host.ShowBusy(false);
  host.RequestRedraw();
  return valid ? SettingsOutcome::Done : SettingsOutcome::DefaultsShown;
}

namespace {

// The steps of a write once the user has agreed and the record holds what is
// to be written: clear, write, read back. The clear may be done already.
SettingsOutcome WriteAgreedSettings(CAltimeter& altimeter, TaskHost& host, bool cleared) {
  altimeter.settings.BuildPacket();
  if (!cleared) {
    host.AppendStatus(L"Attempting to connect to device.\r\n");
    if (!altimeter.IsOpen()) {
      host.OfferRetry();
      host.AppendStatus(kAltimeterNotFoundLine);
      return SettingsOutcome::NotConnected;
    }
    if (!ClearBeforeWrite(altimeter, host)) return SettingsOutcome::Failed;
  }
  host.AppendStatus(L"Writing settings...\r\n");
  if (altimeter.WriteSettings() != Ok) {
    host.OfferRetry();
    host.AppendStatus(L"Failed to write settings.\r\n");
    return SettingsOutcome::Failed;
  }
  host.AppendStatus(L"Settings written successfully.\r\n");
  // The device stores them before it is asked for them again.
  WaitOnHostClock(100);
  altimeter.settings.ParsePacket();
  host.ShowSettings(altimeter.settings);
  host.RequestRedraw();
  ReadSettingsTask(altimeter, host);
  host.ShowBusy(false);
  return SettingsOutcome::Done;
}

}  // namespace

SettingsOutcome WriteSettingsTask(CAltimeter& altimeter, TaskHost& host) {
  // The warnings come before the question that lets the flights go: after it
  // there is no stopping.
  SettingsRecord collected;
  const SettingsOutcome checked = CollectSettings(altimeter, host, collected);
  if (checked != SettingsOutcome::Done) {
    host.ShowBusy(false);
    return checked;
  }
  if (!ClearsFlightDataAgreed(host)) {
    host.ShowBusy(false);
    return SettingsOutcome::Declined;
  }
  altimeter.settings = collected;
  return WriteAgreedSettings(altimeter, host, false);
}

SettingsOutcome ResetSettingsTask(CAltimeter& altimeter, TaskHost& host) {
  if (!ClearsFlightDataAgreed(host)) {
    host.ShowBusy(false);
    return SettingsOutcome::Declined;
  }
  host.ShowBusy(true);
  if (!altimeter.IsOpen()) {
    host.AppendStatus(kAltimeterNotFoundLine);
    host.ShowBusy(false);
    return SettingsOutcome::NotConnected;
  }
  if (!ClearBeforeWrite(altimeter, host)) return SettingsOutcome::Failed;
  host.AppendStatus(L"Resetting...\r\n");
  if (altimeter.ResetSettings() != Ok) {
    host.AppendStatus(L"Failed to reset settings.\r\n");
    host.ShowBusy(false);
    return SettingsOutcome::Failed;
  }
  host.AppendStatus(L"Settings have been reset.\r\n");
  ReadSettingsTask(altimeter, host);
  host.ShowBusy(false);
  host.RequestRedraw();
  return SettingsOutcome::Done;
}

SettingsOutcome CalibrateTask(CAltimeter& altimeter, TaskHost& host, uint32_t groundAltitude) {
  host.ShowBusy(true);
  if (!altimeter.IsOpen()) {
    host.AppendStatus(kAltimeterNotFoundLine);
    host.ShowBusy(false);
    return SettingsOutcome::NotConnected;
  }
  // What the form holds is written with the new offset; it is taken before
  // the device is read, which must not replace what the user typed. Its
  // warnings and the one question come before anything on the device is
  // cleared or written.
  const SettingsRecord before = altimeter.settings;
  SettingsRecord collected;
  SettingsOutcome checked = CollectSettings(altimeter, host, collected);
  if (checked == SettingsOutcome::Done && !ClearsFlightDataAgreed(host)) checked = SettingsOutcome::Declined;
  if (checked != SettingsOutcome::Done) {
    host.AppendStatus(L"Calibration not done: nothing was cleared or written.\r\n");
    host.ShowBusy(false);
    return checked;
  }
  // Measured before anything is cleared: an offset the device cannot hold
  // must be told while the user can still say No.
  host.AppendStatus(L"Calibrating...\r\n");
  // The device's packet goes into a copy for the offset it holds now (the
  // defaults' when its packet is damaged); the record stays as collected.
  const bool read = altimeter.ReadSettings() == Ok;
  SettingsRecord device = altimeter.settings;
  altimeter.settings = collected;
  if (read && !device.ParsePacket()) {
    device.LoadDefaults();
    device.ParsePacket();
  }
  float measured = 0.0f;
  const bool measuredOk = read && altimeter.ReadAltitude(measured) == Ok;
  if (!measuredOk) {
    altimeter.settings = before;
    host.AppendStatus(read ? L"Failed.\r\n" : L"Failed to read settings.\r\n");
    host.ShowBusy(false);
    return SettingsOutcome::Failed;
  }
  const int32_t difference = CalibrationDifference(groundAltitude, measured);
  host.AppendStatus(L"Offset: " + ToWideDecimal(difference) + L"m\r\n");
  const CalibrationOffset offset = CalibrationOffsetFor(device.altitudeOffset, difference);
  if (offset.Limited() &&
      !AnsweredYes(host.AskText(CalibrationLimitQuestion(offset), TaskStyle::YesNo | TaskStyle::IconWarning))) {
    altimeter.settings = before;
    host.AppendStatus(L"Calibration not done: nothing was cleared or written.\r\n");
    host.ShowBusy(false);
    return SettingsOutcome::Declined;
  }
  if (!ClearBeforeWrite(altimeter, host)) {
    altimeter.settings = before;
    return SettingsOutcome::Failed;
  }
  altimeter.settings.altitudeOffset = offset.applied;
  const SettingsOutcome written = WriteAgreedSettings(altimeter, host, true);
  if (written == SettingsOutcome::Done) {
    // A limited offset is never told as if it had done all that was asked.
    host.AppendStatus(offset.Limited() ? CalibrationLimitedLine(offset) : L"Calibration complete.\r\n");
  } else {
    // Not on the device, so not in the record either: a later write must not
    // carry an offset that never arrived.
    altimeter.settings = before;
    host.AppendStatus(L"Failed to calibrate.\r\n");
  }
  host.ShowBusy(false);
  host.RequestRedraw();
  return written;
}

CalibrationOffset CalibrationOffsetFor(int32_t altitudeOffset, int32_t difference) {
  return {static_cast<int32_t>(std::clamp<int64_t>(int64_t{altitudeOffset} + difference, INT32_MIN, INT32_MAX)),
          CalibratedOffset(altitudeOffset, difference)};
}

namespace {

// What the offset's limit lets the device correct in the direction wanted,
// and what remains of the error: "128 m" and "191 m high".
std::wstring LimitAndRemainder(const CalibrationOffset& offset, std::wstring& remainder) {
  const int64_t left = int64_t{offset.wanted} - offset.applied;
  // An offset below what the device holds means it reads too high.
  remainder = std::to_wstring(left < 0 ? -left : left) + (left < 0 ? L" m high" : L" m low");
  return std::to_wstring(offset.applied < 0 ? -int64_t{offset.applied} : int64_t{offset.applied}) + L" m";
}

}  // namespace

std::wstring CalibrationLimitQuestion(const CalibrationOffset& offset) {
  std::wstring remainder;
  const std::wstring limit = LimitAndRemainder(offset, remainder);
  return L"The device can correct its altitude by at most " + limit + L"; it would still read " + remainder +
         L". Calibrate anyway?";
}

std::wstring CalibrationLimitedLine(const CalibrationOffset& offset) {
  std::wstring remainder;
  LimitAndRemainder(offset, remainder);
  return L"Calibration complete as far as the device allows: offset " + ToWideDecimal(offset.applied) +
         L"m applied; it still reads " + remainder + L".\r\n";
}
