/*
 * Runs the two flight-memory operations that the window and the tool share. DownloadTask empties
 * the memory image, reads the device settings and then reads the flight memory. While it reads, a
 * DownloadProgress listener turns each packet event into a progress line, a trace line and a view
 * update. ClearTask asks for confirmation, checks that the channel is open, erases the device
 * memory and then empties the image. Both report through the TaskHost and return an outcome that
 * tells the caller how far they got.
 */
#include "flightdata/DownloadTasks.h"

#include "base/ToWideDecimal.h"
#include "base/TraceLog.h"
#include "resources/resource.h"
#include "settings/SettingsTasks.h"

namespace {

// ReadFlightMemory's reports: the line and trace of each stored packet, the
// live preview reset at each set's start, and the front end's pictures.
class DownloadProgress : public PacketListener {
 public:
  DownloadProgress(CAltimeter& altimeter, TaskHost& host, DownloadView& view)
      : altimeter_(altimeter), host_(host), view_(view) {}
  // A set-start event only resets the live preview; a stored packet gets its line, picture and
  // trace; a partial one only grows the preview.
  void OnPacketProgress(int packetIndex, bool partial, bool setStart) override {
    if (setStart) {
      altimeter_.ResetLivePreview();
      return;
    }
    if (!partial) {
      host_.AppendProgress(L"Packet Read: " + ToWideDecimal(packetIndex) + L"\r\n");
      view_.ShowPacket(packetIndex);
      TraceLog << "Read Packet @ Address: " << packetIndex << std::endl;
      return;
    }
    view_.ShowLivePreview(packetIndex);
  }

 private:
  CAltimeter& altimeter_;
  TaskHost& host_;
  DownloadView& view_;
};

void EmptyImage(CAltimeter& altimeter, DownloadView& view) {
  altimeter.EmptyImage();
  view.ShowImage();
}

}  // namespace

DownloadOutcome DownloadTask(CAltimeter& altimeter, TaskHost& host, DownloadView& view) {
  host.ShowBusy(true);
  // Emptied before the settings are read, so no image from an earlier download survives this one,
  // whatever happens next.
  EmptyImage(altimeter, view);
  switch (ReadDeviceSettings(altimeter, host)) {
    case SettingsOutcome::Done:
      break;
    case SettingsOutcome::NotConnected:
      return DownloadOutcome::NotConnected;
    default:
      return DownloadOutcome::Failed;
  }
  host.AppendStatus(L"Settings read successfully.\r\n");
  host.AppendStatus(L"Reading data...\r\n");
  DownloadProgress progress(altimeter, host, view);
  const CommandResult result = altimeter.ReadFlightMemory(&progress);
  if (result < 0) {
    // A cancel throws away the partial image, the decoded flight and the preview; any other
    // failure keeps what arrived and offers a retry.
    if (result == Cancelled) {
      EmptyImage(altimeter, view);
      altimeter.ClearFlight();
      altimeter.ResetLivePreview();
    } else {
      host.OfferRetry();
    }
    host.AppendStatus(L"Failed to read data.\r\n");
    return result == Cancelled ? DownloadOutcome::Cancelled : DownloadOutcome::Failed;
  }
  const size_t count = altimeter.ImagePacketCount();
  TraceLog << "Packets read: " << count << std::endl;
  host.AppendStatus(L"Data read successfully.\r\n");
  WaitOnHostClock(100);
  host.AppendResult(L"Packets Read: " + ToWideDecimal(static_cast<int32_t>(count)) + L"\r\n");
  // With no packets, ShowPacket was never called, so the preview is reset and a redraw requested.
  if (count == 0) {
    altimeter.ResetLivePreview();
    host.RequestRedraw();
  }
  host.ShowBusy(false);
  return DownloadOutcome::Done;
}

ClearOutcome ClearTask(CAltimeter& altimeter, TaskHost& host, DownloadView& view) {
  // Only an explicit Yes erases: a box that failed agreed to nothing.
  if (!AnsweredYes(host.Ask(IDS_ARE_YOU_SURE, TaskStyle::YesNo | TaskStyle::IconWarning))) {
    host.ShowBusy(false);
    return ClearOutcome::Declined;
  }
  if (!altimeter.IsOpen()) {
    host.ShowBusy(false);
    host.AppendStatus(kAltimeterNotFoundLine);
    return ClearOutcome::NotConnected;
  }
  // A failed erase returns before the image is emptied, so the image is kept.
  if (!ClearFlightMemory(altimeter, host)) return ClearOutcome::Failed;
  // The decoded series of the main window's plot stay.
  EmptyImage(altimeter, view);
  host.AppendResult(L"Data cleared successfully.\r\n");
  host.ShowBusy(false);
  return ClearOutcome::Done;
}
