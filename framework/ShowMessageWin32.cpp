// Message boxes with texts from the string table.
#include <mutex>

#include "framework/DialogWindow.h"
#include "base/ProgramInfo.h"

namespace {

std::mutex& SeamMutex() {
  static std::mutex mutex;
  return mutex;
}

MessageSeam& Seam() {
  static MessageSeam seam;
  return seam;
}

// The seam is copied under the lock and called unlocked, so a seam that calls SetMessageSeam
// cannot deadlock; with none set, MessageBoxW shows the text under the program title.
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

MessageSeam SetMessageSeam(MessageSeam seam) {
  std::lock_guard<std::mutex> lock(SeamMutex());
  // The previous seam is answered so a test can put it back; putting back an empty one restores
  // MessageBoxW.
  std::swap(Seam(), seam);
  return seam;
}

int ShowMessage(HWND owner, UINT stringId, UINT style) { return ShowMessage(owner, stringId, style, L""); }

int ShowMessage(HWND owner, UINT stringId, UINT style, const std::wstring& detail) {
  wchar_t loaded[256] = {};
  // A missing string leaves the text empty, and a longer one is cut to 255 characters.
  if (LoadStringW(GetModuleHandleW(nullptr), stringId, loaded, 256) <= 0) loaded[0] = L'\0';
  // For example, detail "disk full" gives the string's text, a blank line, then "disk full".
  const std::wstring text = detail.empty() ? std::wstring(loaded) : std::wstring(loaded) + L"\r\n\r\n" + detail;
  return Show(owner, stringId, text, style);
}

int ShowMessageText(HWND owner, const std::wstring& text, UINT style) { return Show(owner, 0, text, style); }
