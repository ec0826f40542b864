/*
 * Runs a firmware update for either front end through TaskHost. It refuses a closed channel; in
 * bootloader mode it first asks about a file older than the device's previous firmware. It then
 * lets the altimeter program the file, while UpdateLines turns each progress report into host
 * lines and view updates. The result's lines go to the result area on success and to the status
 * area on failure, and each path that returns turns the busy look off first.
 */
#include "firmware/UpdateTask.h"

#include "base/TraceLog.h"
#include "base/Utf8.h"
#include "firmware/UpdateFileCheck.h"

namespace {

// UpdateFirmware's reports: a line for each new ten per cent, and the front
// end's own picture.
class UpdateLines : public UpdateProgress {
 public:
  UpdateLines(TaskHost& host, UpdateProgressLines& lines, UpdateView* view) : host_(host), lines_(lines), view_(view) {}
  void OnUpdateProgress(int blocksDone, int blocksInAll) override {
    // The shared lines object decides whether this report reaches a new multiple of ten; the view,
    // if there is one, gets every report.
    const std::wstring line = lines_.OnProgress(blocksDone, blocksInAll);
    if (!line.empty()) host_.AppendProgress(line + L"\r\n");
    if (view_) view_->ShowProgress(blocksDone, blocksInAll);
  }

 private:
  TaskHost& host_;
  UpdateProgressLines& lines_;
  UpdateView* view_;
};

// The file's version against the firmware the device ran. A file that fails
// its checks is not asked about: the update tells what is wrong with it.
bool OlderFileAgreed(const CAltimeter& altimeter, TaskHost& host, const std::wstring& path) {
  FirmwareImage image;
  UpdateVersions file;
  // The file is read here only for its version, and UpdateFirmware reads it again from path.
  // Returning true on a failed check lets the update run and report what is wrong with the file.
  if (CheckFirmwareFile(path, image, file) != UpdateOk) return true;
  return OlderFirmwareAgreed(host, altimeter.versionBeforeBootloader, file.firmwareVersion);
}

}  // namespace

bool OlderFirmwareAgreed(TaskHost& host, uint16_t deviceVersion, uint16_t fileVersion) {
  // A deviceVersion of 0 means the version is not known. A file with an equal or newer version is
  // not asked about.
  if (deviceVersion == 0 || fileVersion >= deviceVersion) return true;
  return AnsweredYes(
      host.AskText(OlderFirmwareQuestion(deviceVersion, fileVersion), TaskStyle::YesNo | TaskStyle::IconWarning));
}

UpdateResult UpdateFirmwareTask(CAltimeter& altimeter, TaskHost& host, const std::wstring& path,
                                UpdateProgressLines& progressLines, UpdateView* view) {
  TraceLog << "Firmware file: " << NarrowText(path) << std::endl;
  if (!altimeter.IsOpen()) {
    host.ShowBusy(false);
    host.AppendStatus(kAltimeterNotFoundLine);
    return UpdateChannelNotOpened;
  }
  // The question is asked only in bootloader mode; otherwise the update goes straight on.
  if (altimeter.bootloaderMode && !OlderFileAgreed(altimeter, host, path)) {
    host.AppendStatus(L"Firmware not updated: nothing was sent to the device.\r\n");
    host.ShowBusy(false);
    return UpdateDeclined;
  }
  host.AppendStatus(L"Updating firmware...\r\n");
  UpdateVersions versions;
  UpdateLines progress(host, progressLines, view);
  const UpdateResult result =
      altimeter.UpdateFirmware(&progress, path, versions.formatVersion, versions.hardwareVersion,
                               versions.requiredBootloaderVersion, versions.firmwareVersion, &versions.refusedBlock);
  // What it runs when it leaves the bootloader.
  if (result == UpdateOk) altimeter.versionBeforeBootloader = versions.firmwareVersion;
  for (const std::wstring& line : UpdateResultLines(result, versions)) {
    if (result == UpdateOk) {
      host.AppendResult(line + L"\r\n");
    } else {
      host.AppendStatus(line + L"\r\n");
    }
  }
  host.ShowBusy(false);
  // This comes after the result lines and after the busy look is off, so the failure line ends the
  // status text.
  if (result != UpdateOk) host.AppendStatus(std::wstring(kUpdateFailed) + L"\r\n");
  return result;
}
