/*
 * Turns device arrivals, removals and user requests into connections in normal or bootloader mode,
 * and reports each outcome as status text. ConnectNormalDevice and ConnectBootloaderDevice each
 * try one mode and then look in the other. The bootloader path may ask an application firmware to
 * enter its bootloader and then poll with AwaitBootloaderDevice. ConnectionGuard keeps connect and
 * close work from running while a download worker or another routine holds the channel. Such a
 * request is kept as pending and run once both have ended. OnDeviceChange feeds the window's
 * device notifications into the guard.
 */
#include "device/ConnectionRoutines.h"

#include <utility>

#include "base/TraceLog.h"
#include "device/TaskHost.h"
#include "resources/resource.h"

namespace {

const wchar_t kPleaseEnsure[] =
    L"Please ensure it is not being used by another application.\r\n"
    L"Removing the device and re-attaching it should correct this.\r\n";

// The mode change was asked for; whether the channel took the request shows
// when the device arrives in the other mode.
void SendIntoBootloader(CAltimeter& altimeter) { altimeter.EnterBootloader(); }

// True when there is no wait or no mayEnter callback; otherwise the callback decides, given the
// application's version.
bool MayEnter(const BootloaderWait* wait, uint16_t applicationVersion) {
  return !wait || !wait->mayEnter || wait->mayEnter(applicationVersion);
}

}  // namespace

// The returned result is always that of the first, normal-mode Connect. When a bootloader turns up
// instead, the caller still gets NotFound, after the channel is closed, the flags are cleared and
// LeaveBootloader is asked for.
ConnectResult ConnectNormalDevice(CAltimeter& altimeter, StatusSink& status) {
  uint16_t version = 0;
  const ConnectResult result = altimeter.Connect(&version, false);
  switch (result) {
    case CannotOpen:
      status.AppendStatus(std::wstring(L"Device found. Unable to connect to device.\r\n") + kPleaseEnsure);
      break;
    case NotFound:
      altimeter.Connect(&version, true);
      if (altimeter.IsOpen() && altimeter.bootloaderMode) {
        altimeter.Close();
        altimeter.cancelRequested = false;
        altimeter.bootloaderMode = false;
        status.AppendStatus(L"Device found, but is in bootloader mode.\r\n");
        // Opens the bootloader itself; its arrival in normal mode reconnects.
        altimeter.LeaveBootloader();
      } else {
        status.AppendStatus(L"Device not found.\r\n");
      }
      break;
    case IncompatibleVersion:
      status.AppendStatus(L"Device found, but has incompatible firmware version.\r\n");
      status.AppendStatus(L"Current device firmware version: " + FormatVersion(version) + L"\r\n");
      status.AppendStatus(L"Required device firmware version: " + FormatVersion(kRequiredVersion) + L"\r\n");
      break;
    case Connected:
      status.AppendStatus(L"Device Connected.\r\n");
      status.AppendStatus(L"Current device firmware version: " + FormatVersion(version) + L"\r\n");
      break;
  }
  return result;
}

// NotFound adds no text; each caller writes its own not-found line.
void ReportBootloaderConnect(ConnectResult result, uint16_t version, StatusSink& status) {
  switch (result) {
    case CannotOpen:
      status.AppendStatus(std::wstring(L"Device found in bootloader mode. Unable to connect to device.\r\n") +
                          kPleaseEnsure);
      break;
    case IncompatibleVersion:
      status.AppendStatus(L"Device found in bootloader mode, but has incompatible bootloader version.\r\n");
      status.AppendStatus(L"Current device bootloader version: " + FormatVersion(version) + L"\r\n");
      status.AppendStatus(L"Required device bootloader version: " + FormatVersion(kRequiredVersion) + L"\r\n");
      break;
    case Connected:
      status.AppendStatus(L"Device connected in bootloader mode.\r\n");
      status.AppendStatus(L"Device bootloader version: " + FormatVersion(version) + L"\r\n");
      break;
    case NotFound:
      break;
  }
}

// The first bootloader attempt decides the result unless it is NotFound. Then a normal-mode
// Connect tells a leftover bootloader, an incompatible firmware, a compatible open firmware and no
// device apart. When the request was sent with no wait, the result is still NotFound.
ConnectResult ConnectBootloaderDevice(CAltimeter& altimeter, StatusSink& status, const BootloaderWait* wait) {
  uint16_t version = 0;
  const ConnectResult result = altimeter.Connect(&version, true);
  if (result != NotFound) {
    ReportBootloaderConnect(result, version, status);
    return result;
  }
  bool sent = false;
  const ConnectResult second = altimeter.Connect(&version, false);
  if (second == IncompatibleVersion && altimeter.bootloaderMode) {
    // Left over from a bootloader that is gone: forget it quietly.
    altimeter.Close();
    altimeter.cancelRequested = false;
    altimeter.bootloaderMode = false;
  } else if (second == IncompatibleVersion) {
    status.AppendStatus(L"Device found, but is not in bootloader mode.\r\n");
    if (!MayEnter(wait, version)) return NotFound;
    altimeter.versionBeforeBootloader = version;
    // Connect leaves an incompatible firmware closed and unassigned; open
    // it just for the request, since an old firmware is what gets updated.
    std::vector<CHidDevice> present = CHidDevice::FindDevices(kApplicationProductId, 0, 0);
    if (!present.empty()) {
      altimeter.AssignDevice(present.front());
      if (altimeter.Open()) {
        SendIntoBootloader(altimeter);
        sent = true;
      }
      altimeter.Close();
    }
  } else if (altimeter.IsOpen() && !altimeter.bootloaderMode) {
    status.AppendStatus(L"Device found, but is not in bootloader mode.\r\n");
    if (!MayEnter(wait, version)) {
      altimeter.Close();
      return NotFound;
    }
    altimeter.versionBeforeBootloader = version;
    // The channel stays open until the device's removal closes it.
    SendIntoBootloader(altimeter);
    sent = true;
  } else {
    status.AppendStatus(L"Device not found.\r\n");
  }
  if (sent && wait) return AwaitBootloaderDevice(altimeter, status, *wait);
  return result;
}

ConnectResult AwaitBootloaderDevice(CAltimeter& altimeter, StatusSink& status, const BootloaderWait& wait) {
  // Polls every stepMs until limitMs has passed. A limit of 5000 and a step of 500 give ten tries,
  // the first after 500 ms. The first result that is not NotFound is reported and returned.
  for (uint32_t waited = 0; waited < wait.limitMs; waited += wait.stepMs) {
    WaitOnHostClock(wait.stepMs);
    uint16_t version = 0;
    const ConnectResult result = altimeter.Connect(&version, true);
    if (result != NotFound) {
      ReportBootloaderConnect(result, version, status);
      return result;
    }
  }
  status.AppendStatus(L"The device did not arrive in bootloader mode.\r\n");
  return NotFound;
}

int ConnectionIconId(const CAltimeter& altimeter) { return altimeter.IsOpen() ? IDI_CONNECTED : IDI_NOT_CONNECTED; }

ConnectionGuard::ConnectionGuard(CAltimeter& altimeter, Action connect, Action refresh, Action wake)
    : altimeter_(altimeter), connect_(std::move(connect)), refresh_(std::move(refresh)), wake_(std::move(wake)) {}

// Refused while a worker or routine runs, or after Stop. On true the caller holds the channel
// until WorkerEnded.
bool ConnectionGuard::WorkerStarting() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (workerRunning_ || running_ || stopped_) return false;
  workerRunning_ = true;
  return true;
}

// The wake callback runs outside the lock, so it can call back into the guard without deadlocking
// on the non-recursive mutex.
void ConnectionGuard::WorkerEnded() {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workerRunning_ = false;
    wake = !stopped_;
  }
  if (wake && wake_) wake_();
}

bool ConnectionGuard::WorkerRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return workerRunning_;
}

bool ConnectionGuard::RoutineRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool ConnectionGuard::OnArrival() { return Request(Work::Connect); }

bool ConnectionGuard::OnRemoval() { return Request(Work::Close); }

// Drops any pending work and makes every later request and worker start return false.
void ConnectionGuard::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  pending_ = Work::None;
}

// True only when the work ran at once. Otherwise it is kept as pending, or dropped after Stop.
bool ConnectionGuard::Request(Work work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    // A worker has the channel, or a routine is under way further up this
    // thread (a message box inside it pumps messages): wait for it.
    if (workerRunning_ || running_) {
      // Only work ordered above the pending one replaces it, so a lower request never drops a
      // waiting higher one.
      if (work > pending_) pending_ = work;
      return false;
    }
    running_ = true;
  }
  Run(work);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  // Events told while it ran; the caller refreshes after this anyway.
  RunWaiting();
  return true;
}

bool ConnectionGuard::RemovalPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_ == Work::Close;
}

// The refresh runs only when some waiting work actually ran.
void ConnectionGuard::RunPending() {
  if (RunWaiting() && refresh_) refresh_();
}

// Each round takes and clears the pending work under the lock, marks a routine running, and runs
// it outside the lock. It loops because a connect routine that pumps messages may have queued new
// work meanwhile.
bool ConnectionGuard::RunWaiting() {
  bool ran = false;
  for (;;) {
    Work work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_ == Work::None || workerRunning_ || running_ || stopped_) break;
      work = pending_;
      pending_ = Work::None;
      running_ = true;
    }
    Run(work);
    ran = true;
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  return ran;
}

// Connect goes through the supplied callback; Close closes the channel directly; other work does
// nothing.
void ConnectionGuard::Run(Work work) {
  if (work == Work::Connect) {
    if (connect_) connect_();
  } else if (work == Work::Close) {
    altimeter_.Close();
  }
}

void OnDeviceChange(uint32_t event, const DeviceNotification& notification, CAltimeter& altimeter,
                    StatusSink& status, ConnectionGuard& guard) {
  TraceLog << "Device Change." << std::endl;
  if (event == kDeviceArrival) {
    // Any HID arrival may be the device coming back in another mode, once the
    // one connected has gone; while it is there, the arrival is another device's.
    if (altimeter.IsOpen() && !guard.RemovalPending()) {
      TraceLog << "Another device arrived; the connected one stays." << std::endl;
      return;
    }
    guard.OnArrival();
  } else if (event == kDeviceRemoveComplete) {
    // Only the removal of the device this channel holds closes it; other devices' removals are
    // ignored.
    if (altimeter.MatchesNotification(notification)) {
      status.AppendStatus(L"Device disconnected.\r\n");
      guard.OnRemoval();
    }
  }
}
