// The settings operations of "Program Chip" and ulktool: read, write, reset and
// calibrate, each step in its order, written once for both. They run on the
// caller's worker; the lines, questions and looks go through the TaskHost.
#pragma once

#include <cstdint>

#include "device/Altimeter.h"
#include "device/TaskHost.h"

enum class SettingsOutcome {
  Done,            // read (checksum held), written, reset or calibrated
  DefaultsShown,   // read, but the packet failed its checksum: the defaults are shown
  Declined,        // the user did not answer Yes: nothing reached the device
  FormRefused,     // a field of the form holds no number that fits: nothing reached the device
  NotConnected,    // the channel is not open
  Failed,          // a device step failed; its line says which
};

// A read or a write that the front end may count as done.
inline bool Succeeded(SettingsOutcome outcome) { return outcome == SettingsOutcome::Done; }

// The opening of a settings read and of a download: the channel looked at and
// the settings read from the device, each with its line. Done, NotConnected or
// Failed; on a failure the first button is offered again.
SettingsOutcome ReadDeviceSettings(CAltimeter& altimeter, TaskHost& host);

// The flight memory erased, with its first line; false (look idle, its line
// told) when it failed.
bool ClearFlightMemory(CAltimeter& altimeter, TaskHost& host);

// "Read Settings": the packet from the device into the record, which is shown.
// A packet that fails its checksum is never shown: the defaults are. asRead,
// when given, receives the packet as the device sent it.
SettingsOutcome ReadSettingsTask(CAltimeter& altimeter, TaskHost& host, SettingsPacket* asRead = nullptr);

// "Write Settings": asks first (string 116), takes the form into the record
// where the host has one, clears the flight memory, writes, reads back.
SettingsOutcome WriteSettingsTask(CAltimeter& altimeter, TaskHost& host);

// "Reset settings": asks first, clears the flight memory, has the device load
// its defaults, reads them back.
SettingsOutcome ResetSettingsTask(CAltimeter& altimeter, TaskHost& host);

// "Calibrate Device" at groundAltitude metres MSL (already checked): the
// altitude offset is moved by the difference to what the device measures,
// and the record written as WriteSettingsTask writes it. The device is
// measured before anything is cleared; an offset beyond what it holds is asked
// about first (AskText) and told at the end as what was applied.
SettingsOutcome CalibrateTask(CAltimeter& altimeter, TaskHost& host, uint32_t groundAltitude);

// The offset a calibration asks for (the old one plus the difference) and what
// the device holds of it (-128 ... 127 m).
struct CalibrationOffset {
  int32_t wanted = 0;
  int32_t applied = 0;
  bool Limited() const { return wanted != applied; }
};
CalibrationOffset CalibrationOffsetFor(int32_t altitudeOffset, int32_t difference);
// "The device can correct its altitude by at most 128 m; it would still read
// 191 m high. Calibrate anyway?"
std::wstring CalibrationLimitQuestion(const CalibrationOffset& offset);
// The last line of a limited calibration: the offset applied and what is left.
std::wstring CalibrationLimitedLine(const CalibrationOffset& offset);
