// "Flight Analysis" from its template, driven with the mouse messages a user's
// hand makes, its file dialogs and message boxes answered by the test.
#include <windows.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "base/Utf8.h"
#include "device/Altimeter.h"
#include "dialogs/AnalysisWindow.h"
#include "flightdata/DataSetFile.h"
#include "flightdata/DataSets.h"
#include "framework/ValueBox.h"
#include "plot/RecordingCanvas.h"
#include "records/SettingsRecord.h"
#include "simulator/SimFlightModel.h"
#include "resources/resource.h"
#include "tests/TestSupport.h"
#include "tests/win32/DialogDriver.h"

namespace {

using CDrivenAnalysis = DialogDriver<CAnalysisWindow>;

std::wstring Fixture(const char* name) { return FixturePath(name).wstring(); }

HWND PlotOf(const CDrivenAnalysis& d) { return GetDlgItem(d.hwnd, IDC_FA_PLOT); }

// Sends the press, one move to the midpoint and one to the end, then the release with no keys
// held; from (100, 50) to (200, 150) the middle move goes to (150, 100). MAKELPARAM packs x into
// the low word and y into the high word.
void Drag(HWND plot, UINT down, UINT up, WPARAM keys, PlotPoint from, PlotPoint to) {
  SendMessageW(plot, down, keys, MAKELPARAM(from.x, from.y));
  SendMessageW(plot, WM_MOUSEMOVE, keys, MAKELPARAM((from.x + to.x) / 2, (from.y + to.y) / 2));
  SendMessageW(plot, WM_MOUSEMOVE, keys, MAKELPARAM(to.x, to.y));
  SendMessageW(plot, up, 0, MAKELPARAM(to.x, to.y));
}

// The time axis' labels as the plot draws them: the texts under the area.
std::vector<std::wstring> TimeLabels(const CAnalysisPlot& plot) {
  // The canvas records each draw call instead of pixels, so the labels are read as the texts the
  // plot asked for.
  RecordingCanvas canvas(plot.Area().right + 80);
  plot.Render(canvas);
  std::vector<std::wstring> labels;
  for (const CanvasCall& call : canvas.Of(CanvasCall::Kind::Text))
    if (call.y > plot.Area().bottom && call.y < plot.Area().bottom + 15) labels.push_back(call.text);
  return labels;
}

// A flight of the model as the device records it, drogue at apogee and main at 150 m.
DataSetFileContents ModelFlight(uint32_t seed) {
  SettingsPacket settings = kDefaultSettingsPacket;
  settings[8] = 0x32;
  const SimRecordedFlight r = SimulateFlight(1320.0, 420.0, 1.4, settings, seed);
  DataSetFileContents contents;
  contents.settings.LoadDefaults();
  // The packets come from the simulated words and temperatures, while the file's settings record
  // is left at its defaults.
  contents.packets = PacketsOfSet(r.words, r.temperatures);
  return contents;
}

// %g gives the shortest form, so 2.0 becomes "2" and 2.5 becomes "2.5"; this is the text the
// labels are compared with.
std::wstring Number(double value) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%g", value);
  return text;
}

class AnalysisWindow : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The units choice is static and carries from one dialog to the next, so each test starts from
    // Metric.
    CAnalysisWindow::remembered = ShownUnits::Metric;
    // Every dialog in this fixture opens on set 0 of the same simulated flight, unless a test
    // adopts its own data.
    Altimeter().AdoptDataSet(ModelFlight(4));
    ASSERT_TRUE(Altimeter().SelectPlotSet(0));
    // Each message's text is kept in told and answered with OK, so a test can count and read what
    // the user would have been told.
    SetMessageSeam([this](HWND, UINT, const std::wstring& text, UINT) {
      told.push_back(text);
      return IDOK;
    });
    SetFileDialogSeam([this](OPENFILENAMEW& request, bool save) {
      titles.push_back(request.lpstrTitle ? request.lpstrTitle : L"");
      // The whole filter is kept, its embedded NULs included, so a test can search for a name and
      // its pattern together.
      filters.push_back(std::wstring(request.lpstrFilter, request.lpstrFilter + FilterLength(request.lpstrFilter)));
      saves.push_back(save);
      // An empty chosen path answers the file dialog with Cancel.
      if (chosen.empty()) return false;
      // At most nMaxFile - 1 characters are copied into the caller's buffer.
      wcsncpy(request.lpstrFile, chosen.c_str(), request.nMaxFile - 1);
      return true;
    });
  }
  void TearDown() override {
    // Tests install value-box seams that capture their locals by reference, and those locals end
    // with the test.
    SetValueBoxSeam(nullptr);
    CAnalysisWindow::remembered = ShownUnits::Metric;
    // A quit left by a closed main window must not end later tests' dialogs.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    DialogTest::TearDown();
  }
  // A filter is a row of NUL-ended strings closed by a second NUL. For L"A\0*.a\0\0" the loop
  // stops at n = 5, where two NULs meet, and 6 is returned, so each string keeps its own
  // terminator but the closing NUL is left out.
  static size_t FilterLength(const wchar_t* filter) {
    if (!filter) return 0;
    size_t n = 0;
    while (filter[n] || filter[n + 1]) ++n;
    return n + 1;
  }

  // told holds message texts, titles and filters hold each file dialog's title and filter, saves
  // says which dialogs were Save dialogs, and chosen is the path the next file dialog answers
  // with.
  ScratchDir dir;
  std::vector<std::wstring> told, titles, filters;
  std::vector<bool> saves;
  std::wstring chosen;
};

TEST_F(AnalysisWindow, TheMenuItemOpensItOnTheFlightShownAndOnlyWhenThereIsOne) {
  // Any question the program asks while it starts or runs is answered Yes.
  SetMessageSeam([](HWND, UINT, const std::wstring&, UINT) { return IDYES; });
  CProgram program(GetModuleHandleW(nullptr));
  ASSERT_TRUE(program.Start(L""));
  // Tools is the main menu's second item.
  HMENU tools = GetSubMenu(GetMenu(MainWindowHandle()), 1);
  ASSERT_TRUE(tools);
  auto enabled = [&] {
    // The popup is announced to the main window first so that it sets the item's grayed state
    // before that state is read.
    SendMessageW(MainWindowHandle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(tools), 1);
    return (GetMenuState(tools, ID_TOOLS_FLIGHT_ANALYSIS, MF_BYCOMMAND) & MF_GRAYED) == 0;
  };
  // With no packets and an empty flight nothing is shown, so the item must be grayed.
  Altimeter().packets.clear();
  Altimeter().flight = FlightData();
  EXPECT_FALSE(enabled());

  ASSERT_TRUE(LoadAndShowDataSet(Fixture("small-flight.ulk")));
  EXPECT_TRUE(enabled());
  // The same analysis the dialog shows, with nothing compared, gives the first line that is
  // expected.
  const AnalysedFlight shown = AnalyseRecorded(Altimeter().flight, {});
  std::wstring figures;
  // The callback reads the figures box and returns whether it holds any text yet.
  RunMenuDialog(ID_TOOLS_FLIGHT_ANALYSIS, L"Flight Analysis", [&figures](HWND dialog) {
    wchar_t text[4096] = {};
    GetDlgItemTextW(dialog, IDC_FA_FIGURES, text, 4096);
    figures = text;
    return !figures.empty();
  });
  const std::vector<std::string> lines = FigureLines(shown, ShownUnits::Metric);
  ASSERT_FALSE(lines.empty());
  // Only the text up to the first CRLF is compared; when there is none, find gives npos and substr
  // keeps the whole text.
  EXPECT_EQ(figures.substr(0, figures.find(L"\r\n")), FromUtf8(lines[0]));
  EXPECT_NE(figures.find(L"Line A fired: "), std::wstring::npos);
}

TEST_F(AnalysisWindow, ADraggedRectangleZoomsToItAndADoubleClickShowsTheWholeFlight) {
  CDrivenAnalysis d;
  d.steps = {[&](CDrivenAnalysis& w) {
    const CAnalysisPlot& plot = w.Plot();
    const AnalysisView whole = plot.View();
    const PlotArea a = plot.Area();
    HWND control = PlotOf(w);
    // The rectangle runs from the 2 s to the 6 s column and from 20 pixels below the top to 20
    // above the bottom of the area.
    Drag(control, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, {static_cast<int>(plot.XOf(2.0)), a.top + 20},
         {static_cast<int>(plot.XOf(6.0)), a.bottom - 20});
    EXPECT_NEAR(plot.View().time.lo, 2.0, 0.05);
    EXPECT_NEAR(plot.View().time.hi, 6.0, 0.05);
    // The time axis' first and last labels are inside what was chosen.
    const std::vector<std::wstring> labels = TimeLabels(plot);
    ASSERT_GE(labels.size(), 2u);
    const std::vector<double> ticks = plot.TimeTicks();
    // Every tick lies inside the chosen 2 to 6 s, and the first and last labels print the first
    // and last ticks in the form Number gives.
    EXPECT_GE(ticks.front(), 2.0);
    EXPECT_LE(ticks.back(), 6.0);
    EXPECT_EQ(labels.front(), Number(ticks.front()));
    EXPECT_EQ(labels.back(), Number(ticks.back()));

    // Too small a rectangle is a click, not a zoom.
    const AnalysisView zoomed = plot.View();
    // The rectangle is a single pixel wide, and the view must stay as it was.
    Drag(control, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, {a.left + 50, a.top + 50}, {a.left + 51, a.top + 90});
    EXPECT_EQ(plot.View(), zoomed);
    // Right button and Ctrl with the left pan: the time moves with the pointer.
    const double perPixel = (zoomed.time.hi - zoomed.time.lo) / (a.right - a.left);
    // The pointer moves 50 pixels left, so the shown time window moves 50 pixels' worth later; the
    // following Ctrl drag moves it back by the same amount.
    Drag(control, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, {a.left + 200, a.top + 50}, {a.left + 150, a.top + 50});
    EXPECT_NEAR(plot.View().time.lo, zoomed.time.lo + 50 * perPixel, perPixel);
    Drag(control, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON | MK_CONTROL, {a.left + 150, a.top + 50},
         {a.left + 200, a.top + 50});
    EXPECT_NEAR(plot.View().time.lo, zoomed.time.lo, perPixel);
    // The wheel zooms in time around the pointer.
    POINT p{static_cast<int>(plot.XOf(4.0)), a.top + 50};
    // The wheel message carries screen coordinates and goes to the dialog, so the point at 4 s is
    // turned from plot client coordinates into screen ones.
    ClientToScreen(control, &p);
    SendMessageW(w.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(p.x, p.y));
    EXPECT_LT(plot.View().time.hi - plot.View().time.lo, zoomed.time.hi - zoomed.time.lo);
    // After the zoom, the x of 4 s still maps back to 4 s to within 0.01 s.
    EXPECT_NEAR(plot.TimeAt(plot.XOf(4.0)), 4.0, 0.01);

    // The keys do the same: the arrows pan, + zooms, Home shows it all.
    const AnalysisView before = plot.View();
    const double span = before.time.hi - before.time.lo;
    SendMessageW(control, WM_KEYDOWN, VK_RIGHT, 0);
    // A right arrow pans by a tenth of the span: with a 2 s span, lo moves 0.2 s, give or take
    // 0.04 s.
    EXPECT_NEAR(plot.View().time.lo, before.time.lo + span / 10, span / 50);
    // VK_ADD is the numeric keypad's plus key.
    SendMessageW(control, WM_KEYDOWN, VK_ADD, 0);
    EXPECT_LT(plot.View().time.hi - plot.View().time.lo, span);
    SendMessageW(control, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(plot.View(), whole);

    // Each way back to the whole flight is tried after a fresh zoom, so that there is a zoom for
    // it to undo.
    Drag(control, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, {a.left + 10, a.top + 10}, {a.left + 80, a.top + 80});
    SendMessageW(control, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(a.left + 5, a.top + 5));
    EXPECT_EQ(plot.View(), whole);
    Drag(control, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, {a.left + 10, a.top + 10}, {a.left + 80, a.top + 80});
    w.Click(IDC_FA_RESET_ZOOM);
    EXPECT_EQ(plot.View(), whole);
  }};
  d.Run();
}

TEST_F(AnalysisWindow, ThePointerShowsACrossHairAndTheValuesAtItsTime) {
  CDrivenAnalysis d;
  d.steps = {[&](CDrivenAnalysis& w) {
    const CAnalysisPlot& plot = w.Plot();
    const PlotArea a = plot.Area();
    HWND control = PlotOf(w);
    const int x = static_cast<int>(plot.XOf(3.0));
    const int y = (a.top + a.bottom) / 2;
    SendMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    const std::wstring readOut = w.Text(IDC_FA_READOUT);
    // The readout is exactly what the plot gives for the time under the pointer, and at the 3 s
    // column it starts with that time and the altitude.
    EXPECT_EQ(readOut, plot.ReadOut(plot.TimeAt(x)));
    EXPECT_EQ(readOut.rfind(L"t 3.0 s   altitude ", 0), 0u) << Narrow(readOut);
    EXPECT_NE(readOut.find(L" m   velocity "), std::wstring::npos) << Narrow(readOut);

    // The cross hair is on the screen, not in the picture.
    int width = 0, height = 0;
    // The picture's pixels are 0x00RRGGBB while GetPixel gives a COLORREF laid out as 0x00BBGGRR,
    // so each picture pixel is rebuilt with RGB before comparing.
    const std::vector<uint32_t> picture = w.PicturePixels(width, height);
    HDC dc = GetDC(control);
    int differ = 0;
    for (int row = a.top; row < a.bottom; ++row)
      differ += (GetPixel(dc, x, row) & 0xFFFFFF) !=
                (RGB(picture[row * width + x] >> 16, (picture[row * width + x] >> 8) & 0xFF, picture[row * width + x] & 0xFF));
    ReleaseDC(control, dc);
    // More than a quarter of the column at x must differ between screen and picture, which a
    // vertical line drawn only on the screen produces.
    EXPECT_GT(differ, (a.bottom - a.top) / 4);

    w.Click(IDC_FA_IMPERIAL);
    EXPECT_NE(w.Text(IDC_FA_READOUT).find(L" ft   velocity "), std::wstring::npos) << Narrow(w.Text(IDC_FA_READOUT));
    // Leaving the plot clears the readout, and so does a move 5 pixels left of the area.
    SendMessageW(control, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(w.Text(IDC_FA_READOUT), L"");
    SendMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(a.left - 5, y));
    EXPECT_EQ(w.Text(IDC_FA_READOUT), L"");
  }};
  d.Run();
}

TEST_F(AnalysisWindow, UnitsSwitchTheFiguresAndHoldForTheRun) {
  std::wstring metric, imperial;
  {
    CDrivenAnalysis d;
    d.steps = {[&](CDrivenAnalysis& w) {
      // A fresh dialog shows metric units with altitude and velocity, and acceleration, battery
      // and temperature off.
      EXPECT_TRUE(w.Checked(IDC_FA_METRIC));
      EXPECT_TRUE(w.Checked(IDC_FA_ALTITUDE) && w.Checked(IDC_FA_VELOCITY));
      EXPECT_FALSE(w.Checked(IDC_FA_ACCELERATION) || w.Checked(IDC_FA_BATTERY) || w.Checked(IDC_FA_TEMPERATURE));
      metric = w.Text(IDC_FA_FIGURES);
      w.Click(IDC_FA_IMPERIAL);
      imperial = w.Text(IDC_FA_FIGURES);
      EXPECT_EQ(w.Plot().Units(), ShownUnits::Imperial);
      w.Click(IDC_FA_BATTERY);
      EXPECT_TRUE(w.Plot().Shows(AnalysisSeries::Battery));
    }};
    d.Run();
  }
  // Metric figures give heights as " m at "; imperial ones use feet and mph and no metres.
  EXPECT_NE(metric.find(L" m at "), std::wstring::npos) << Narrow(metric);
  EXPECT_EQ(imperial.find(L" m at "), std::wstring::npos) << Narrow(imperial);
  EXPECT_NE(imperial.find(L" ft at "), std::wstring::npos) << Narrow(imperial);
  EXPECT_NE(imperial.find(L" mph)"), std::wstring::npos) << Narrow(imperial);

  // This second dialog in the same test opens in imperial units, because the static choice is
  // reset only between tests.
  CDrivenAnalysis again;
  again.steps = {[&](CDrivenAnalysis& w) {
    EXPECT_TRUE(w.Checked(IDC_FA_IMPERIAL));
    EXPECT_EQ(w.Text(IDC_FA_FIGURES), imperial);
  }};
  again.Run();
}

TEST_F(AnalysisWindow, CompareWithAFileDrawsItOnTopAndABrokenFileChangesNothing) {
  // Two sets in one file: the user is asked which.
  std::string bytes = ReadFileBytes(FixturePath("small-flight.ulk"));
  // The file's set count is read little-endian from bytes 24 and 25, and its packets are 64 bytes
  // each from byte 26; with a count of 30 they span bytes 26 to 1945.
  const uint16_t count = static_cast<uint16_t>(static_cast<uint8_t>(bytes[24]) | static_cast<uint8_t>(bytes[25]) << 8);
  const std::string packets = bytes.substr(26, 64u * count);
  std::string twice = bytes.substr(0, 24);
  // The doubled count is written into the same two bytes, then the packets twice, then whatever
  // followed them in the fixture.
  twice += static_cast<char>((2 * count) & 0xFF);
  twice += static_cast<char>((2 * count) >> 8);
  twice += packets + packets + bytes.substr(26 + 64u * count);
  const std::wstring twoSets = dir.WidePath("two-sets.ulk");
  WriteFileBytes(FilePath(twoSets), twice);
  const std::wstring broken = dir.WidePath("broken.ulk");
  // The broken file keeps only the first 100 bytes.
  WriteFileBytes(FilePath(broken), bytes.substr(0, 100));
  std::wstring asked;
  // The box asking which set to compare is answered with "2".
  SetValueBoxSeam([&](HWND, const std::wstring& title, const std::wstring& prompt, std::wstring& value) {
    EXPECT_EQ(title, L"Compare with");
    asked = prompt;
    value = L"2";
    return true;
  });

  CDrivenAnalysis d;
  d.steps = {[&](CDrivenAnalysis& w) {
    int width = 0, height = 0;
    const std::vector<uint32_t> alone = w.PicturePixels(width, height);
    const std::wstring figuresAlone = w.Text(IDC_FA_FIGURES);
    EXPECT_FALSE(w.Enabled(IDC_FA_REMOVE_COMPARISON));

    chosen = Fixture("simulation-metric.csv");
    w.Click(IDC_FA_COMPARE);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], L"Compare with");
    // The literal embeds a NUL between the filter's name and its pattern, so its length, 29 + 1 +
    // 5 = 35, must be given, or the string would stop at the NUL.
    EXPECT_NE(filters[0].find(std::wstring(L"OpenRocket simulation (*.csv)\0*.csv", 35)), std::wstring::npos);
    ASSERT_TRUE(w.Plot().HasOverlay());
    EXPECT_TRUE(told.empty());
    const std::wstring figures = w.Text(IDC_FA_FIGURES);
    // With a comparison the figures begin with the flight's own figures unchanged, then tell what
    // it is compared with.
    EXPECT_EQ(figures.rfind(figuresAlone, 0), 0u);
    EXPECT_NE(figures.find(L"Compared with simulation-metric.csv"), std::wstring::npos) << Narrow(figures);
    // The first and last "Apogee: " differ, so there are at least two, one per flight.
    EXPECT_NE(figures.find(L"Apogee: "), figures.rfind(L"Apogee: "));
    EXPECT_NE(w.PicturePixels(width, height), alone);
    EXPECT_TRUE(w.Enabled(IDC_FA_REMOVE_COMPARISON));

    // A second comparison replaces the first: the simulation's name is gone from the figures.
    chosen = twoSets;
    w.Click(IDC_FA_COMPARE);
    EXPECT_NE(asked.find(L"holds 2 data sets"), std::wstring::npos) << Narrow(asked);
    EXPECT_NE(w.Text(IDC_FA_FIGURES).find(L"Compared with two-sets.ulk, set 2"), std::wstring::npos);
    EXPECT_EQ(w.Text(IDC_FA_FIGURES).find(L"simulation-metric"), std::wstring::npos);

    const std::vector<uint32_t> before = w.PicturePixels(width, height);
    const std::wstring figuresBefore = w.Text(IDC_FA_FIGURES);
    const AnalysisView view = w.Plot().View();
    // A truncated data set file and a flight's CSV export are both refused with one message naming
    // the file, and figures, view and picture stay as they were.
    for (const std::wstring& bad : {broken, Fixture("small-flight.csv")}) {
      told.clear();
      chosen = bad;
      w.Click(IDC_FA_COMPARE);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].rfind(L"The flight cannot be compared with " + FilePath(bad).filename().wstring() + L": ", 0), 0u)
          << Narrow(told[0]);
      EXPECT_EQ(w.Text(IDC_FA_FIGURES), figuresBefore);
      EXPECT_EQ(w.Plot().View(), view);
      EXPECT_EQ(w.PicturePixels(width, height), before);
    }

    // Removing the comparison brings back the figures the flight had alone and disables the button
    // again.
    w.Click(IDC_FA_REMOVE_COMPARISON);
    EXPECT_FALSE(w.Plot().HasOverlay());
    EXPECT_EQ(w.Text(IDC_FA_FIGURES), figuresAlone);
    EXPECT_FALSE(w.Enabled(IDC_FA_REMOVE_COMPARISON));
  }};
  d.Run();
}

// The figures' box has a scroll bar only while its lines do not fit, and
// every line can be reached either way.
TEST_F(AnalysisWindow, TheFiguresScrollOnlyWhileTheirLinesDoNotFit) {
  CDrivenAnalysis d;
  d.steps = {[&](CDrivenAnalysis& w) {
    HWND figures = GetDlgItem(w.hwnd, IDC_FA_FIGURES);
    // The box has a scroll bar exactly when its window style carries WS_VSCROLL.
    auto scrolls = [&] { return (GetWindowLongW(figures, GWL_STYLE) & WS_VSCROLL) != 0; };
    // The last line's top lies inside the box once scrolled to the end.
    auto lastLineReachable = [&] {
      SendMessageW(figures, WM_VSCROLL, SB_BOTTOM, 0);
      const LRESULT lines = SendMessageW(figures, EM_GETLINECOUNT, 0, 0);
      const LRESULT at = SendMessageW(figures, EM_POSFROMCHAR, SendMessageW(figures, EM_LINEINDEX, lines - 1, 0), 0);
      RECT client{};
      GetClientRect(figures, &client);
      const int y = static_cast<short>(HIWORD(at));
      return at != -1 && y >= 0 && y < client.bottom;
    };
    auto firstLineShown = [&] { return SendMessageW(figures, EM_GETFIRSTVISIBLELINE, 0, 0) == 0; };
    // The flight's own figures fit: no bar, and the first and last lines are both in view.
    EXPECT_FALSE(scrolls());
    EXPECT_TRUE(lastLineReachable());
    EXPECT_TRUE(firstLineShown());

    chosen = Fixture("simulation-metric.csv");
    w.Click(IDC_FA_COMPARE);
    ASSERT_TRUE(w.Plot().HasOverlay());
    EXPECT_TRUE(scrolls());
    EXPECT_TRUE(lastLineReachable());
    // lastLineReachable left the box scrolled to its end, so the first line is out of view.
    EXPECT_FALSE(firstLineShown());

    // A taller window makes room for them all: the bar goes, the first line shows.
    SetWindowPos(w.hwnd, nullptr, 0, 0, 1000, 1000, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_FALSE(scrolls());
    EXPECT_TRUE(firstLineShown());
    EXPECT_TRUE(lastLineReachable());

    RECT window{};
    GetWindowRect(w.hwnd, &window);
    MINMAXINFO info{};
    SendMessageW(w.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // Shrinking to the smallest tracking size brings the bar back, with the last line still
    // reachable.
    SetWindowPos(w.hwnd, nullptr, 0, 0, info.ptMinTrackSize.x, info.ptMinTrackSize.y, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_TRUE(scrolls());
    EXPECT_TRUE(lastLineReachable());

    w.Click(IDC_FA_REMOVE_COMPARISON);
    // The box is still scrolled when the comparison goes, and its last line must stay reachable.
    EXPECT_TRUE(lastLineReachable());
  }};
  d.Run();
}

TEST_F(AnalysisWindow, SaveImageWritesThePixelsOfThePlotAndNeverReplacesAFlight) {
  CDrivenAnalysis d;
  d.steps = {[&](CDrivenAnalysis& w) {
    HWND control = PlotOf(w);
    const PlotArea a = w.Plot().Area();
    Drag(control, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, {a.left + 30, a.top + 30}, {a.right - 60, a.bottom - 30});
    w.Click(IDC_FA_ACCELERATION);
    // Leaving the plot removes the cross hair, which is drawn on the screen but not in the
    // picture, so screen and file can match pixel for pixel.
    SendMessageW(control, WM_MOUSELEAVE, 0, 0);

    chosen = dir.WidePath("plot.png");
    w.Click(IDC_FA_SAVE_IMAGE);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], L"Save Image");
    EXPECT_TRUE(saves[0]);
    EXPECT_TRUE(told.empty());

    // The window's pixels, read back from the screen.
    RECT client{};
    GetClientRect(control, &client);
    HDC screen = GetDC(control);
    HDC memory = CreateCompatibleDC(screen);
    // The plot's client area is copied from the screen into a bitmap; the old bitmap is selected
    // back before the memory DC is deleted.
    HBITMAP shown = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, shown);
    BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    ReleaseDC(control, screen);
    DeleteDC(memory);
    Gdiplus::Bitmap window(shown, nullptr);
    Gdiplus::Bitmap file(chosen.c_str());
    ASSERT_EQ(file.GetLastStatus(), Gdiplus::Ok);
    ASSERT_EQ(file.GetWidth(), static_cast<UINT>(client.right));
    ASSERT_EQ(file.GetHeight(), static_cast<UINT>(client.bottom));
    int differing = 0;
    for (int y = 0; y < client.bottom; ++y)
      for (int x = 0; x < client.right; ++x) {
        Gdiplus::Color p, q;
        window.GetPixel(x, y, &p);
        file.GetPixel(x, y, &q);
        // Both colours come from GDI+ as ARGB, so masking off alpha compares red, green and blue
        // alone.
        differing += (p.GetValue() & 0xFFFFFF) != (q.GetValue() & 0xFFFFFF);
      }
    DeleteObject(shown);
    EXPECT_EQ(differing, 0);

    const std::wstring flight = dir.WidePath("flight-1.png");
    // The chosen name ends in .png, but the file holds a data set; saving must refuse it with a
    // message and leave its bytes as they were.
    std::filesystem::copy_file(FixturePath("small-flight.ulk"), FilePath(flight));
    const std::string kept = ReadFileBytes(FilePath(flight));
    chosen = flight;
    w.Click(IDC_FA_SAVE_IMAGE);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(L"is a data set file"), std::wstring::npos);
    EXPECT_EQ(ReadFileBytes(FilePath(flight)), kept);
  }};
  d.Run();
}

TEST_F(AnalysisWindow, AFewSamplesAFlatLineOrNoFiringShowWhatThereIs) {
  // Builds one set-start packet whose samples are all kNoSample except the listed altitudes in
  // tenths; each of these also carries 84 shifted to bit 20, so 12000 becomes 12000 | 88080384.
  auto packetOf = [](std::initializer_list<uint32_t> altitudes) {
    CFlashPacket p;
    p.type = kSetStartType;
    p.temperature = 200;
    p.samples.fill(kNoSample);
    size_t i = 0;
    for (uint32_t tenths : altitudes) p.samples[i++] = tenths | (84u << 20);
    return p;
  };
  // One sample, ten equal samples, and twelve that climb to 13500 and fall again; none fires line
  // A.
  const std::vector<CFlashPacket> cases[] = {
      {packetOf({12000})},
      {packetOf({12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000})},
      {packetOf({12000, 12010, 12200, 12600, 13100, 13400, 13500, 13450, 13300, 13100, 12900, 12700})},
  };
  for (const auto& packets : cases) {
    DataSetFileContents contents;
    contents.settings.LoadDefaults();
    contents.packets = packets;
    Altimeter().AdoptDataSet(contents);
    ASSERT_TRUE(Altimeter().SelectPlotSet(0));
    CDrivenAnalysis d;
    d.steps = {[&](CDrivenAnalysis& w) {
      EXPECT_EQ(w.Text(IDC_FA_FIGURES).rfind(L"Apogee: ", 0), 0u) << Narrow(w.Text(IDC_FA_FIGURES));
      EXPECT_NE(w.Text(IDC_FA_FIGURES).find(L"Line A fired: never"), std::wstring::npos);
      const PlotArea a = w.Plot().Area();
      HWND control = PlotOf(w);
      Drag(control, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, {a.left + 10, a.top + 10}, {a.right - 10, a.bottom - 10});
      // After the zoom every series' range is a finite number, even for the flat flight, whose
      // altitude does not change.
      for (int s = 0; s < kAnalysisSeriesCount; ++s) EXPECT_TRUE(std::isfinite(w.Plot().View().values[s].lo));
      SendMessageW(control, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(a.left + 5, a.top + 5));
      // One pixel right of time 0 the readout shows t 0.0 s.
      SendMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<int>(w.Plot().XOf(0.0)) + 1, (a.top + a.bottom) / 2));
      EXPECT_EQ(w.Text(IDC_FA_READOUT).rfind(L"t 0.0 s   altitude ", 0), 0u) << Narrow(w.Text(IDC_FA_READOUT));
      // Turning on the other series must not fail on so short a flight.
      for (int id : {IDC_FA_ACCELERATION, IDC_FA_BATTERY, IDC_FA_TEMPERATURE}) w.Click(id);
    }};
    d.Run();
  }
}

// The plot takes what the window gains; down to the smallest size the window
// takes, nothing overlaps.
TEST_F(AnalysisWindow, ResizingGivesThePlotTheRoom) {
  CDrivenAnalysis d;
  d.steps = {[&](CDrivenAnalysis& w) {
    auto rectOf = [&](int id) {
      RECT r{};
      GetWindowRect(GetDlgItem(w.hwnd, id), &r);
      return r;
    };
    RECT window{};
    GetWindowRect(w.hwnd, &window);
    const int width = window.right - window.left, height = window.bottom - window.top;
    const RECT plot = rectOf(IDC_FA_PLOT);
    const PlotArea area = w.Plot().Area();
    SetWindowPos(w.hwnd, nullptr, 0, 0, width + 100, height + 60, SWP_NOZORDER | SWP_NOMOVE);
    const RECT bigger = rectOf(IDC_FA_PLOT);
    // The plot takes all of the extra 100 pixels of width and 60 of height, and its drawing area
    // and picture widen with it.
    EXPECT_EQ(bigger.right - bigger.left, plot.right - plot.left + 100);
    EXPECT_EQ(bigger.bottom - bigger.top, plot.bottom - plot.top + 60);
    EXPECT_EQ(w.Plot().Area().right - w.Plot().Area().left, area.right - area.left + 100);
    int pw = 0, ph = 0;
    w.PicturePixels(pw, ph);
    EXPECT_EQ(pw, bigger.right - bigger.left);

    MINMAXINFO info{};
    SendMessageW(w.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The smallest size is three quarters of the opening size in integer division: 800 by 600
    // gives 600 by 450.
    EXPECT_EQ(info.ptMinTrackSize.x, width * 3 / 4);
    EXPECT_EQ(info.ptMinTrackSize.y, height * 3 / 4);
    SetWindowPos(w.hwnd, nullptr, 0, 0, info.ptMinTrackSize.x, info.ptMinTrackSize.y, SWP_NOZORDER | SWP_NOMOVE);
    const RECT small = rectOf(IDC_FA_PLOT), figures = rectOf(IDC_FA_FIGURES), units = rectOf(IDC_FA_METRIC),
               readOut = rectOf(IDC_FA_READOUT);
    // At that size the plot stays left of the figures, the figures are more than 40 pixels tall
    // and stay above the units, and the plot stays above the readout.
    EXPECT_LT(small.right, figures.left);
    EXPECT_LT(figures.top + 40, figures.bottom);
    EXPECT_LE(figures.bottom, units.top);
    EXPECT_LE(small.bottom, readOut.top);
  }};
  d.Run();
}

TEST_F(AnalysisWindow, GrowingTheWindowKeepsItsControlsApart) {
  CDrivenAnalysis d;
  d.steps = {[&](CDrivenAnalysis& w) {
    // Growing by 120 by 80 pixels must report no pair of controls that overlap.
    EXPECT_EQ(OverlapsMadeByGrowing(w.hwnd, 120, 80), std::vector<std::string>{});
  }};
  d.Run();
}

TEST_F(AnalysisWindow, EscapeCloseAndTheCloseBoxEachEndIt) {
  const std::function<void(HWND)> ways[] = {
      [](HWND w) { PostMessageW(w, WM_COMMAND, IDCANCEL, 0); },
      [](HWND w) { PostMessageW(w, WM_COMMAND, IDC_CLOSE, 0); },
      [](HWND w) { PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); },
      [](HWND w) { SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0); },
  };
  for (const auto& way : ways) {
    CDrivenAnalysis d;
    // Each way has only to end the dialog so that Run comes back.
    d.script = [&way](CDrivenAnalysis& w) { way(w.hwnd); };
    d.Run();
  }
}

// File > Open takes a simulation export: the ground is asked, the flight is
// shown and analysed as recorded without a battery, and Emulate Launch has a
// flight to send; a file that is not a simulation leaves the flight shown.
TEST_F(AnalysisWindow, OpenTakesASimulationAsTheFlightShown) {
  // Every message is kept and answered Yes.
  SetMessageSeam([this](HWND, UINT, const std::wstring& text, UINT) {
    told.push_back(text);
    return IDYES;
  });
  CProgram program(GetModuleHandleW(nullptr));
  ASSERT_TRUE(program.Start(L""));
  std::wstring prompt, proposal;
  // The ground-altitude box records its prompt and the value it proposes, and answers 250.
  SetValueBoxSeam([&](HWND, const std::wstring& title, const std::wstring& asked, std::wstring& value) {
    EXPECT_EQ(title, L"Ground Altitude");
    prompt = asked;
    proposal = value;
    value = L"250";
    return true;
  });
  chosen = Fixture("simulation-metric.csv");
  SendMessageW(MainWindowHandle(), WM_COMMAND, ID_FILE_OPEN, 0);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_NE(filters[0].find(std::wstring(L"OpenRocket simulation (*.csv)\0*.csv", 35)), std::wstring::npos);
  EXPECT_TRUE(told.empty()) << Narrow(told.empty() ? L"" : told[0]);
  EXPECT_FALSE(proposal.empty());
  ASSERT_FALSE(Altimeter().flight.altitudeMsl.empty());
  // The flight's first altitude above sea level is the 250 that was typed, within 1 m.
  EXPECT_NEAR(Altimeter().flight.altitudeMsl[0], 250.0, 1.0);
  EXPECT_TRUE(Altimeter().FlightDecoded());
  const std::vector<CFlashPacket> simulation = Altimeter().packets;

  bool batteryEnabled = true;
  // A simulation has no battery to show, so the dialog disables that series.
  RunMenuDialog(ID_TOOLS_FLIGHT_ANALYSIS, L"Flight Analysis", [&](HWND dialog) {
    batteryEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_FA_BATTERY)) != FALSE;
    return true;
  });
  EXPECT_FALSE(batteryEnabled);

  // An export of a flight is a CSV but not a simulation.
  chosen = Fixture("small-flight.csv");
  SendMessageW(MainWindowHandle(), WM_COMMAND, ID_FILE_OPEN, 0);
  // A flight's CSV export gives one message and leaves the simulation's packets in place.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(Altimeter().packets.size(), simulation.size());
  EXPECT_EQ(Altimeter().packets[0].ToBytes(), simulation[0].ToBytes());

  // Cancelling the ground box opens nothing.
  SetValueBoxSeam([](HWND, const std::wstring&, const std::wstring&, std::wstring&) { return false; });
  ASSERT_TRUE(LoadAndShowDataSet(Fixture("small-flight.ulk")));
  const size_t shown = Altimeter().flight.altitudeMsl.size();
  chosen = Fixture("simulation-metric.csv");
  SendMessageW(MainWindowHandle(), WM_COMMAND, ID_FILE_OPEN, 0);
  // Cancelling leaves the loaded data set's samples as they were.
  EXPECT_EQ(Altimeter().flight.altitudeMsl.size(), shown);
}

}  // namespace

namespace {

// The box itself: its title, prompt and proposal as asked; OK gives what was
// typed, Cancel nothing.
TEST_F(AnalysisWindow, TheValueBoxShowsItsQuestionAndGivesWhatWasTyped) {
  for (const bool ok : {true, false}) {
    // The timer callback is a lambda with no captures, as a TIMERPROC must be, so it shares these
    // with the test through statics, which are cleared for each pass.
    static std::wstring prompt, proposal;
    static bool pressOk;
    prompt.clear();
    proposal.clear();
    pressOk = ok;
    // Without a window the timer calls back every 30 ms from the message loop that runs while
    // AskValue's box is up.
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
      HWND box = FindWindowW(L"DialogClass", L"Ground Altitude");
      // Once proposal holds text the box has been answered, so later ticks do nothing.
      if (!box || !proposal.empty()) return;
      wchar_t text[256] = {};
      GetDlgItemTextW(box, IDC_VB_PROMPT, text, 256);
      prompt = text;
      GetDlgItemTextW(box, IDC_VB_VALUE, text, 256);
      proposal = text;
      // Types 1234.5 over the proposal, then presses OK or Cancel as this pass requires.
      SetDlgItemTextW(box, IDC_VB_VALUE, L"1234.5");
      PostMessageW(box, WM_COMMAND, pressOk ? IDOK : IDCANCEL, 0);
    });
    std::wstring value = L"250.0";
    const bool answered = AskValue(nullptr, L"Ground Altitude", L"The launch site's altitude:", value);
    KillTimer(nullptr, timer);
    EXPECT_EQ(answered, ok);
    EXPECT_EQ(prompt, L"The launch site's altitude:");
    EXPECT_EQ(proposal, L"250.0");
    // OK gives the typed text; Cancel leaves value as it was proposed.
    EXPECT_EQ(value, ok ? L"1234.5" : L"250.0");
  }
}

}  // namespace
