// The About dialog from its template in the program's resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "resources/resource.h"
#include "dialogs/AboutWindow.h"
#include "tests/TestSupport.h"
#include "tests/win32/DialogDriver.h"

namespace {

using CDrivenAbout = DialogDriver<CAboutWindow>;

class AboutWindow : public DialogTest {};

// Only the text the status box holds is checked; the script posts a close after reading it, so Run
// comes back without anyone at the keyboard.
TEST_F(AboutWindow, ShowsItsTextLineByLine) {
  CDrivenAbout about;
  std::wstring shown;
  about.script = [&shown](CDrivenAbout& d) {
    shown = d.Box();
    PostMessageW(d.hwnd, WM_CLOSE, 0, 0);
  };
  about.Run();
  std::wistringstream in(shown);
  std::vector<std::wstring> lines;
  // Splitting on '\n' leaves the '\r' of each CRLF on every piece, so each line, the last
  // included, must end in CRLF; the '\r' is cut off before comparing, and an empty piece would
  // mean a bare '\n'.
  for (std::wstring line; std::getline(in, line, L'\n');) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), L'\r');
    lines.push_back(line.substr(0, line.size() - 1));
  }
  const std::vector<std::wstring> expected = {
      L"Software is version 4.00 and is designed for:",
      L"",
      L"Firmware version 4.0x",
      L"Bootloader version 4.0x",
      L"Hardware version 4.0x",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(AboutWindow, EscapeCloseAndTheCloseBoxEachEndIt) {
  // Escape posted to the status box, Escape sent to the dialog itself, the Close button's command
  // and the system close: each is tried on a fresh dialog.
  const std::function<void(HWND)> ways[] = {
      [](HWND w) { PostMessageW(GetDlgItem(w, IDC_STATUS_BOX), WM_KEYDOWN, VK_ESCAPE, 0); },
      [](HWND w) { SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0); },
      [](HWND w) { PostMessageW(w, WM_COMMAND, IDC_CLOSE, 0); },
      [](HWND w) { PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); },
  };
  for (const auto& way : ways) {
    // The capture is made anew for each way and outlives the dialog's scope, so the destructor's
    // line lands in it; exactly one "DESTRUCT" line means that way of closing traced nothing else.
    TraceCapture trace;
    {
      CDrivenAbout about;
      about.script = [&way](CDrivenAbout& d) { way(d.hwnd); };
      about.Run();
    }
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{"DESTRUCT"});
  }
}

}  // namespace
