/*
 * Sends each open or save request to the test seam when one is set, otherwise to the common dialog
 * functions; the seam sits behind a mutex so another thread may swap it.
 */
#include "framework/FileDialog.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& SeamMutex() {
  static std::mutex mutex;
  return mutex;
}

FileDialogSeam& Seam() {
  static FileDialogSeam seam;
  return seam;
}

}  // namespace

bool ShowFileDialog(OPENFILENAMEW& request, bool save) {
  FileDialogSeam seam;
  {
    std::lock_guard<std::mutex> lock(SeamMutex());
    // The seam is copied under the lock and called unlocked, so a seam may call SetFileDialogSeam
    // without deadlocking.
    seam = Seam();
  }
  if (seam) return seam(request, save);
  return (save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request)) != FALSE;
}

FileDialogSeam SetFileDialogSeam(FileDialogSeam seam) {
  std::lock_guard<std::mutex> lock(SeamMutex());
  std::swap(Seam(), seam);
  return seam;
}
