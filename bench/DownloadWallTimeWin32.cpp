// Drives the running program as a user would and times its downloads: opens
// Tools > Download Data..., ticks "Live Update" when asked, clicks "Read Data"
// and waits for the status box to say how it ended. Prints the wall time and
// its ratio to the device's own time for a full memory (53,200 reports of
// 1 ms: 53.2 s). Run by bench/download-wall-time.sh beside UlkUsb.exe.
//
//   DownloadWallTimeWin32 [--live | --sequence plain,live,...] [--out RESULT.txt] [--shot OUT.png SECONDS]
//
// --sequence runs several downloads in the one program, each in a dialog of
// its own closed with "Select && Close" (the main window then shows the flight,
// as it does for a user), and prints a line for each. --out also appends the
// lines to a file (a program started inside a Wine desktop has no terminal),
// each as soon as it is known, and "begin N" just before each click, so that
// the script can tell the downloads apart; --shot saves the screen that many
// seconds after the first click (the README's picture).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "base/ProgramInfo.h"
#include "tests/win32/tools/SaveScreen.h"

namespace {

constexpr double kDeviceSeconds = 53.2;
constexpr int kDownloadMenuCommand = 40006;
constexpr int kReadDataButton = 1006;
constexpr int kLiveUpdateBox = 1032;
constexpr int kStatusBox = 1003;
constexpr int kSelectAndCloseButton = 1004;
// After "Select && Close": the user looks at the flight before the next download.
constexpr DWORD kLookAtFlightMs = 3000;

struct Download {
  bool ok = false;
  int packets = -1;
  double seconds = 0;
};

// Appends a line to the result file, closed at once so that a reader sees it.
void Report(const wchar_t* out, const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
  if (!out) return;
  if (FILE* file = _wfopen(out, L"a")) {
    std::fputs(line, file);
    std::fclose(file);
  }
}

double NowSeconds() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

HWND WaitForWindow(const wchar_t* title, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (HWND window = FindWindowW(nullptr, title)) return window;
    Sleep(50);
  }
  return nullptr;
}

// The status box of another process: WM_GETTEXT is carried across.
std::wstring StatusText(HWND dialog) {
  HWND box = GetDlgItem(dialog, kStatusBox);
  const LRESULT length = SendMessageW(box, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(SendMessageW(box, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

// The dialog's "Select && Close", pressed; true once the dialog is gone.
bool SelectAndClose(HWND dialog) {
  HWND button = GetDlgItem(dialog, kSelectAndCloseButton);
  for (int i = 0; i < 200 && !IsWindowEnabled(button); ++i) Sleep(50);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kSelectAndCloseButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  for (int i = 0; i < 600; ++i) {
    if (!IsWindow(dialog)) return true;
    Sleep(50);
  }
  return false;
}

std::wstring Wide(const char* text) {
  std::wstring wide(std::strlen(text) + 1, L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()))));
  if (!wide.empty()) wide.pop_back();
  return wide;
}

// One download in a freshly opened dialog; the dialog is left open.
bool RunDownload(HWND main, bool live, const wchar_t* out, int number, const wchar_t* shot, double shotAt,
                 HWND& dialog, Download& result) {
  PostMessageW(main, WM_COMMAND, kDownloadMenuCommand, 0);
  dialog = WaitForWindow(L"Download Data", 30);
  if (!dialog) {
    std::fprintf(stderr, "the Download Data dialog did not open\n");
    return false;
  }
  // Until the connect routine has said its lines and enabled "Read Data".
  HWND read = GetDlgItem(dialog, kReadDataButton);
  for (int i = 0; i < 200 && !IsWindowEnabled(read); ++i) Sleep(50);
  SendMessageW(GetDlgItem(dialog, kLiveUpdateBox), BM_SETCHECK, live ? BST_CHECKED : BST_UNCHECKED, 0);
  const size_t before = StatusText(dialog).size();
  if (number > 0) {
    char line[64];
    std::snprintf(line, sizeof line, "begin %d\n", number);
    Report(out, line);
  }

  const double start = NowSeconds();
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kReadDataButton, BN_CLICKED), reinterpret_cast<LPARAM>(read));
  std::wstring tail;
  bool shotTaken = shot == nullptr;
  double end = start;
  for (;;) {
    Sleep(20);
    const double now = NowSeconds();
    if (!shotTaken && now - start >= shotAt) shotTaken = SaveScreen(shot) || true;
    const std::wstring text = StatusText(dialog);
    tail = text.size() > before ? text.substr(before) : std::wstring();
    const size_t read = tail.find(L"Packets Read: ");
    if ((read != std::wstring::npos && tail.find(L"\r\n", read) != std::wstring::npos) ||
        tail.find(L"Failed to read") != std::wstring::npos || tail.find(L"not found") != std::wstring::npos) {
      // The line comes 100 ms after "Data read successfully.": the download ended there.
      end = now - (read != std::wstring::npos ? 0.1 : 0.0);
      break;
    }
    if (now - start > 600) {
      std::fprintf(stderr, "no end after 600 s\n");
      return false;
    }
  }
  const size_t at = tail.find(L"Packets Read: ");
  result.packets = at == std::wstring::npos ? -1 : _wtoi(tail.c_str() + at + 14);
  result.ok = tail.find(L"Data read successfully.") != std::wstring::npos;
  result.seconds = end - start;
  return true;
}

}  // namespace

int main(int argc, char** narrow) {
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.push_back(Wide(narrow[i]));
  std::vector<const wchar_t*> argv;
  for (const std::wstring& a : args) argv.push_back(a.c_str());
  std::vector<bool> sequence;  // live or plain, one per download
  bool live = false;
  const wchar_t* out = nullptr;
  const wchar_t* shot = nullptr;
  double shotAt = 0;
  bool usage = false;
  for (int i = 1; i < argc && !usage; ++i) {
    if (std::wcscmp(argv[i], L"--live") == 0) {
      live = true;
    } else if (std::wcscmp(argv[i], L"--sequence") == 0 && i + 1 < argc) {
      std::wstring list = std::wstring(argv[++i]) + L",";
      for (size_t from = 0, comma; (comma = list.find(L',', from)) != std::wstring::npos; from = comma + 1) {
        const std::wstring item = list.substr(from, comma - from);
        if (item == L"live" || item == L"plain")
          sequence.push_back(item == L"live");
        else
          usage = true;
      }
    } else if (std::wcscmp(argv[i], L"--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::wcscmp(argv[i], L"--shot") == 0 && i + 2 < argc) {
      shot = argv[i + 1];
      shotAt = _wtof(argv[i + 2]);
      i += 2;
    } else {
      usage = true;
    }
  }
  if (usage || (live && !sequence.empty())) {
    std::fprintf(stderr,
                 "usage: DownloadWallTimeWin32 [--live | --sequence plain,live,...] [--out RESULT.txt] "
                 "[--shot OUT.png SECONDS]\n");
    return 2;
  }
  HWND main = WaitForWindow(kProgramTitle, 60);
  if (!main) {
    std::fprintf(stderr, "the program's window did not appear\n");
    return 1;
  }
  Sleep(1000);
  if (sequence.empty()) {
    // One download in this program, its dialog closed without a selection.
    HWND dialog = nullptr;
    Download result;
    if (!RunDownload(main, live, out, 0, shot, shotAt, dialog, result)) return 1;
    char line[200];
    std::snprintf(line, sizeof line, "download %s Live Update: %s, %d packets, %.2f s, %.3f x the device's 53.2 s\n",
                  live ? "with" : "without", result.ok ? "succeeded" : "FAILED", result.packets, result.seconds,
                  result.seconds / kDeviceSeconds);
    Report(out, line);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    return result.ok ? 0 : 1;
  }
  bool allOk = true;
  const int count = static_cast<int>(sequence.size());
  for (int n = 0; n < count; ++n) {
    HWND dialog = nullptr;
    Download result;
    if (!RunDownload(main, sequence[n], out, n + 1, n == 0 ? shot : nullptr, shotAt, dialog, result)) return 1;
    char line[200];
    std::snprintf(line, sizeof line,
                  "download %d of %d %s Live Update: %s, %d packets, %.2f s, %.3f x the device's 53.2 s\n", n + 1,
                  count, sequence[n] ? "with" : "without", result.ok ? "succeeded" : "FAILED", result.packets,
                  result.seconds, result.seconds / kDeviceSeconds);
    Report(out, line);
    allOk = allOk && result.ok;
    if (!SelectAndClose(dialog)) {
      std::fprintf(stderr, "the Download Data dialog did not close\n");
      return 1;
    }
    Sleep(kLookAtFlightMs);
  }
  Report(out, "end\n");
  return allOk ? 0 : 1;
}
