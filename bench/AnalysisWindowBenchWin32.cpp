// The Flight Analysis window under Wine, opened over the program's main
// window: a flight with another on top, at 1,000, 10,000 and 22,800 samples
// (a full memory), in a 1280 x 1024 window. Prints how long the window takes
// to show its plot and to be painted whole, the 95th percentile of a redraw
// after a zoom, a pan, a wheel turn, a resize and a series switched, and of a
// pointer move (the cross hair and the read-out), in two rounds. Goals: the
// plot shown in 100 ms, redraw 16.7 ms (a display frame), pointer 2 ms. Also
// the whole window resized and repainted, its controls with it, and how long
// drawing the whole flight takes.
//   AnalysisWindowBenchWin32.exe
//   AnalysisWindowBenchWin32.exe --shot WHOLE.png ZOOMED.png FLIGHT.ulk OTHER
// The second form opens the analysis on a file, compares it with another and
// saves the screen twice: the whole flight, and zoomed into the apogee with
// the pointer on it (for the README).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "base/Utf8.h"
#include "bench/ModelFlights.h"
#include "device/Altimeter.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/AnalysisWindow.h"
#include "flightdata/DataSetFile.h"
#include "flightdata/DataSets.h"
#include "plot/GdiPlusCanvasWin32.h"
#include "plot/DibPictureWin32.h"
#include "records/SettingsRecord.h"
#include "resources/resource.h"
#include "simulator/SimFlightModel.h"
#include "tests/win32/tools/SaveScreen.h"

namespace {

double NowMs() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double P95(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

DataSetFileContents ModelFlights(size_t samples, uint32_t firstSeed) {
  DataSetFileContents contents;
  contents.settings.LoadDefaults();
  contents.packets = ModelFlightPackets(samples, firstSeed);
  return contents;
}

// The window, with a script run once it is up.
class CDrivenAnalysis : public CAnalysisWindow {
 public:
  using CAnalysisWindow::CAnalysisWindow;
  std::function<void(CDrivenAnalysis&)> script;

  INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kStart) {
      // The modal loop shows the window once its queue is empty; the script
      // comes before that and shows it itself.
      ShowWindow(window, SW_SHOW);
      shownAt = NowMs();
      if (script) script(*this);
      PostMessageW(window, WM_CLOSE, 0, 0);
      return TRUE;
    }
    if (message == WM_INITDIALOG) initAt = NowMs();
    const INT_PTR result = CAnalysisWindow::HandleMessage(window, message, wParam, lParam);
    if (message == WM_INITDIALOG) {
      initDoneAt = NowMs();
      PostMessageW(window, kStart, 0, 0);
      // Told when the plot's first paint is done.
      painted = this;
      plotProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(PlotControl(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PlotPainted)));
    }
    return result;
  }
  static LRESULT CALLBACK PlotPainted(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CallWindowProcW(plotProc, window, message, wParam, lParam);
    if (message == WM_PAINT && painted && !painted->plotShownAt) painted->plotShownAt = NowMs();
    return result;
  }
  static inline CDrivenAnalysis* painted = nullptr;
  static inline WNDPROC plotProc = nullptr;
  double plotShownAt = 0;
  // Where the opening's time goes: the template's windows made, our
  // WM_INITDIALOG, the window shown, its first paint.
  double initAt = 0, initDoneAt = 0, shownAt = 0;
  HWND PlotControl() const { return GetDlgItem(hwnd, IDC_FA_PLOT); }
  LPARAM At(int x, int y) const { return MAKELPARAM(x, y); }

 private:
  static constexpr UINT kStart = WM_APP + 0x3A0;
};

// One rendering of the plot as shown, on its own: into a picture of the
// window's, and into a canvas that draws nothing (the plot's own part: what
// is in view, its columns, dashes and clipping). The mean of ten.
struct DrawingTimes {
  double whole = 0, core = 0;
};

DrawingTimes DrawingSplit(const CAnalysisPlot& plot) {
  struct Nothing : PlotCanvas {
    bool Clear(uint32_t) override { return true; }
    int Width() const override { return 1280; }
    void DrawLine(const PlotPen&, PlotPoint, PlotPoint) override {}
    void DrawText(const std::wstring&, const PlotFont&, uint32_t, float, float) override {}
  } nothing;
  DrawingTimes times;
  double t = NowMs();
  for (int j = 0; j < 10; ++j) plot.Render(nothing);
  times.core = (NowMs() - t) / 10;
  DibPicture picture;
  if (!picture.Make(plot.Area().right + 80, plot.Area().bottom + 60, 0)) return times;
  t = NowMs();
  for (int j = 0; j < 10; ++j) {
    GdiPlusCanvas canvas(picture.dc, picture.width, true, true);
    plot.Render(canvas);
  }
  GdiFlush();
  times.whole = (NowMs() - t) / 10;
  return times;
}

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Fill(HWND window) {
  SetWindowPos(window, nullptr, 0, 0, 1280, 1024, SWP_NOZORDER);
  UpdateWindow(window);
}

void Measure(size_t samples, const std::wstring& otherPath, HWND owner) {
  Altimeter().AdoptDataSet(ModelFlights(samples, 1));
  Altimeter().SelectPlotSet(0);
  {
    // The other flight, as a file for "Compare with...".
    CAltimeter other;
    other.AdoptDataSet(ModelFlights(samples, 5));
    std::ofstream out(FilePath(otherPath), std::ios::binary);
    other.WriteDataSet(out, 0);
  }
  CDrivenAnalysis window(Altimeter());
  double opened = 0, plotShown = 0;
  double openParts[4] = {};
  const double start = NowMs();
  std::vector<double> zoom, pan, wheel, resize, plotResize, series, pointer;
  DrawingTimes drawing;
  window.script = [&](CDrivenAnalysis& w) {
    UpdateWindow(w.hwnd);
    opened = NowMs() - start;
    openParts[0] = w.initAt - start;
    openParts[1] = w.initDoneAt - w.initAt;
    openParts[2] = w.shownAt - w.initDoneAt;
    openParts[3] = start + opened - w.shownAt;
    plotShown = w.plotShownAt - start;
    Fill(w.hwnd);
    std::wstring reason;
    if (!w.CompareWith(otherPath, reason)) std::fprintf(stderr, "compare: %ls\n", reason.c_str());
    Pump();
    HWND plot = w.PlotControl();
    const PlotArea a = w.Plot().Area();
    const int width = a.right - a.left;
    auto timed = [](std::vector<double>& into, const std::function<void()>& step) {
      const double t = NowMs();
      step();
      into.push_back(NowMs() - t);
    };
    for (int i = 0; i < 30; ++i) {
      const int x0 = a.left + width * (i % 7) / 10;
      SendMessageW(plot, WM_LBUTTONDOWN, MK_LBUTTON, w.At(x0, a.top + 40));
      SendMessageW(plot, WM_MOUSEMOVE, MK_LBUTTON, w.At(x0 + width / 5, a.bottom - 40));
      timed(zoom, [&] { SendMessageW(plot, WM_LBUTTONUP, 0, w.At(x0 + width / 5, a.bottom - 40)); });
      for (int k = 0; k < 3; ++k) {
        POINT p{a.left + width / 2, (a.top + a.bottom) / 2};
        ClientToScreen(plot, &p);
        timed(wheel, [&] { SendMessageW(plot, WM_MOUSEWHEEL, MAKEWPARAM(0, k == 2 ? -WHEEL_DELTA : WHEEL_DELTA), MAKELPARAM(p.x, p.y)); });
      }
      SendMessageW(plot, WM_RBUTTONDOWN, MK_RBUTTON, w.At(a.left + width / 2, a.top + 100));
      for (int k = 1; k <= 4; ++k)
        timed(pan, [&] { SendMessageW(plot, WM_MOUSEMOVE, MK_RBUTTON, w.At(a.left + width / 2 + 6 * k, a.top + 100 + 2 * k)); });
      SendMessageW(plot, WM_RBUTTONUP, 0, w.At(a.left + width / 2 + 24, a.top + 108));
      SendMessageW(plot, WM_LBUTTONDBLCLK, MK_LBUTTON, w.At(a.left + 10, a.top + 10));
      timed(series, [&] { SendDlgItemMessageW(w.hwnd, IDC_FA_ACCELERATION, BM_CLICK, 0, 0); });
      Pump();
      timed(resize, [&] {
        SetWindowPos(w.hwnd, nullptr, 0, 0, i % 2 ? 1280 : 1220, i % 2 ? 1024 : 980, SWP_NOZORDER | SWP_NOMOVE);
        UpdateWindow(w.hwnd);
      });
      Pump();
      // The plot control alone given another size: its own part of a resize.
      RECT r{};
      GetWindowRect(plot, &r);
      timed(plotResize, [&] {
        SetWindowPos(plot, nullptr, 0, 0, r.right - r.left - 8 + 16 * (i % 2), r.bottom - r.top, SWP_NOZORDER | SWP_NOMOVE);
        UpdateWindow(plot);
      });
      Pump();
    }
    drawing = DrawingSplit(w.Plot());
    Fill(w.hwnd);
    const PlotArea b = w.Plot().Area();
    for (int i = 0; i < 600; ++i) {
      const int x = b.left + (i * 7) % (b.right - b.left);
      const int y = b.top + (i * 3) % (b.bottom - b.top);
      timed(pointer, [&] { SendMessageW(plot, WM_MOUSEMOVE, 0, w.At(x, y)); });
    }
  };
  RunDialog(window, owner);
  std::printf("%6zu samples with another on top: the plot on the screen %.1f ms, the window painted whole %.1f ms; redraw p95: zoom %.2f, pan %.2f, wheel %.2f, plot resized "
              "%.2f, series %.2f ms; pointer p95 %.3f ms; the whole window resized and repainted p95 %.1f ms\n",
              samples, plotShown, opened, P95(zoom), P95(pan), P95(wheel), P95(plotResize), P95(series), P95(pointer), P95(resize));
  std::printf("         the opening: the template's windows %.1f ms, WM_INITDIALOG %.1f, shown %.1f, first paint %.1f\n",
              openParts[0], openParts[1], openParts[2], openParts[3]);
  std::printf("         the whole flight drawn into a picture: %.2f ms, of which the plot's own part (no canvas) %.2f\n",
              drawing.whole, drawing.core);
  std::fflush(stdout);
}

// For comparison, the smallest dialog of the program opened the same way:
// what creating and showing a dialog costs here whatever it shows.
void MeasureAbout(HWND owner) {
  struct CDrivenAbout : CAboutWindow {
    using CAboutWindow::CAboutWindow;
    double shown = 0;
    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_APP + 0x3A1) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        shown = NowMs();
        PostMessageW(window, WM_CLOSE, 0, 0);
        return TRUE;
      }
      const INT_PTR result = CAboutWindow::HandleMessage(window, message, wParam, lParam);
      if (message == WM_INITDIALOG) PostMessageW(window, WM_APP + 0x3A1, 0, 0);
      return result;
    }
  } about(Altimeter());
  const double start = NowMs();
  RunDialog(about, owner);
  std::printf("for comparison, the About box: open %.1f ms\n", about.shown - start);
  std::fflush(stdout);
}

int Shots(const std::wstring& whole, const std::wstring& zoomed, const std::wstring& file, const std::wstring& with) {
  if (!Altimeter().LoadDataSet(file)) {
    std::fprintf(stderr, "cannot load %ls\n", file.c_str());
    return 1;
  }
  Altimeter().SelectPlotSet(0);
  CDrivenAnalysis window(Altimeter());
  bool saved = false;
  window.script = [&](CDrivenAnalysis& w) {
    if (!GetEnvironmentVariableW(L"SHOT_SMALL", nullptr, 0)) SetWindowPos(w.hwnd, nullptr, 40, 30, 1200, 780, SWP_NOZORDER);
    std::wstring reason;
    if (!with.empty() && !w.CompareWith(with, reason)) std::fprintf(stderr, "compare: %ls\n", reason.c_str());
    HWND plot = w.PlotControl();
    UpdateWindow(w.hwnd);
    Pump();
    Sleep(300);
    saved = SaveScreen(whole.c_str());
    // Into the apogee: two seconds either side, from the ground to above it.
    const FlightAnalysis& analysis = w.Plot().Analysis();
    const double apogee = analysis.apogeeTime.value_or(10);
    const double top = analysis.apogeeAltitude.value_or(100);
    const PlotArea a = w.Plot().Area();
    const int x0 = static_cast<int>(w.Plot().XOf(apogee - 2.5));
    const int x1 = static_cast<int>(w.Plot().XOf(apogee + 2.5));
    const int y0 = static_cast<int>(w.Plot().YOf(AnalysisSeries::Altitude, top + top * 0.02 + 5));
    const int y1 = std::min(a.bottom - 2, static_cast<int>(w.Plot().YOf(AnalysisSeries::Altitude, top * 0.9 - 5)));
    SendMessageW(plot, WM_LBUTTONDOWN, MK_LBUTTON, w.At(x0, y0));
    SendMessageW(plot, WM_MOUSEMOVE, MK_LBUTTON, w.At(x1, y1));
    SendMessageW(plot, WM_LBUTTONUP, 0, w.At(x1, y1));
    const int xa = static_cast<int>(w.Plot().XOf(apogee));
    const int ya = static_cast<int>(w.Plot().YOf(AnalysisSeries::Altitude, top));
    SendMessageW(plot, WM_MOUSEMOVE, 0, w.At(xa + 1, ya + 30));
    UpdateWindow(w.hwnd);
    Pump();
    Sleep(300);
    saved = SaveScreen(zoomed.c_str()) && saved;
  };
  const INT_PTR ran = RunDialog(window, nullptr);
  if (ran != 0) std::fprintf(stderr, "the window did not open (%d, error %lu)\n", static_cast<int>(ran), GetLastError());
  if (!saved) std::fprintf(stderr, "the screen was not saved\n");
  return saved ? 0 : 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  RegisterDialogClass(GetModuleHandleW(nullptr));
  int status = 0;
  if (argc >= 5 && std::wstring(argv[1]) == L"--shot") {
    status = Shots(argv[2], argv[3], argv[4], argc > 5 ? argv[5] : L"");
  } else {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring other = std::wstring(folder) + L"ulk-analysis-bench-other.ulk";
    // As in the program: its main window is up, and owns the analysis.
    CProgram program(GetModuleHandleW(nullptr));
    if (!program.Start(L"")) {
      std::printf("the main window could not be made\n");
      return 1;
    }
    // Twice over: the first dialog of a run also pays for what Windows loads
    // once (the controls' classes and looks).
    for (int round = 1; round <= 2; ++round) {
      std::printf("round %d\n", round);
      for (size_t samples : {1000, 10000, 22800}) Measure(samples, other, MainWindowHandle());
      MeasureAbout(MainWindowHandle());
    }
    DeleteFileW(other.c_str());
  }
  ReleaseCachedFonts();
  Gdiplus::GdiplusShutdown(token);
  return status;
}
