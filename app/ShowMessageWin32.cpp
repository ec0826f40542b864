// Message boxes with texts from the string table.
#include <mutex>

#include "app/DialogWindow.h"
#include "app/ProgramInfo.h"

namespace {

// Guards the seam against a thread setting it while another reads it.
std::mutex& SeamMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageSeam& Seam() {
  static MessageSeam seam;
  return seam;
}

// The seam is copied under the lock and called only after the lock is released, so a seam may
// itself call SetMessageSeam. An empty seam falls back to a real message box.
int Show(HWND owner, UINT stringId, const std::wstring& text, UINT style) {
  MessageSeam seam;
  {
    std::lock_guard<std::mutex> lock(SeamMutex());
    seam = Seam();
  }
  if (seam) return seam(owner, stringId, text, style);
  return MessageBoxW(owner, text.c_str(), kProgramTitle, style);
}

}  // namespace

// Answers the seam it replaced, so a caller can put it back.
MessageSeam SetMessageSeam(MessageSeam seam) {
  std::lock_guard<std::mutex> lock(SeamMutex());
  std::swap(Seam(), seam);
  return seam;
}

int ShowMessage(HWND owner, UINT stringId, UINT style) {
  wchar_t text[256] = {};
  // Text longer than 255 characters is cut, and an id the table lacks gives an empty text.
  if (LoadStringW(GetModuleHandleW(nullptr), stringId, text, 256) <= 0) text[0] = L'\0';
  return Show(owner, stringId, text, style);
}

int ShowMessageText(HWND owner, const std::wstring& text, UINT style) { return Show(owner, 0, text, style); }
