// ulkshot OUT.png [TITLE] [SECONDS]: waits for a top-level window with that
// title (default "ULK USB 4.00") to show, gives it a moment to paint, and saves
// the screen as PNG. Used by ./run where there is no display to look at, and
// by the screenshot test.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/win32/tools/SaveScreen.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ulkshot OUT.png [TITLE] [SECONDS]\n");
    return 2;
  }
  std::wstring title = argc > 2 ? argv[2] : L"ULK USB 4.00";
  int seconds = argc > 3 ? _wtoi(argv[3]) : 30;
  HWND window = nullptr;
  for (int i = 0; i < seconds * 10 && !window; ++i) {
    window = FindWindowW(nullptr, title.c_str());
    if (!window) Sleep(100);
  }
  if (!window) {
    std::fprintf(stderr, "ulkshot: no window appeared\n");
    return 1;
  }
  Sleep(1500);  // let it finish drawing

  const int status = SaveScreen(argv[1]) ? 0 : 1;
  if (status != 0) std::fprintf(stderr, "ulkshot: could not save the picture\n");
  return status;
}
