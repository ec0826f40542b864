// "Flight Analysis": the flight the main window shows on a plot with axes
// that zooms, pans and reads out, its figures beside it, and another flight or
// a simulation on top. It never talks to the device.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "flightdata/FlightFigures.h"
#include "framework/DialogWindow.h"
#include "plot/AnalysisPlot.h"
#include "plot/DibPictureWin32.h"

class CAnalysisWindow : public CDeviceDialog {
 public:
  // On the flight `altimeter` shows; `recorded` says what it holds (a
  // simulation has no battery).
  explicit CAnalysisWindow(CAltimeter& altimeter, const FlightRecorded& recorded = {});
  ~CAnalysisWindow() override;

  INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnInitDialog() override;
  void OnCommand(WPARAM command) override;
  bool ClosesOnEscape() const override { return true; }
  bool OnOtherMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

  const CAnalysisPlot& Plot() const { return plot_; }
  // The picture of the plot as shown, 0x00RRGGBB a pixel, row by row.
  std::vector<uint32_t> PicturePixels(int& width, int& height) const;

  // --- what the controls do, also for tests and benchmarks

  // Draws the plot into its picture and shows it at once.
  void Redraw();
  // The series ticked, the units chosen: the plot, the figures and the read-out follow.
  void TakeSeriesAndUnits();
  // Another flight on top, from a data set file (its first set, or the set
  // the user picks where it has more) or a simulation export; false with why,
  // and nothing changes (an empty reason: the user cancelled the choice).
  bool CompareWith(const std::wstring& path, std::wstring& reason);
  void RemoveComparison();
  // The picture as a PNG file; false when it could not be written.
  bool SaveImage(const std::wstring& path);
  // The read-out and the cross hair at a point of the plot control (client
  // pixels); nothing when it is outside the plot's area.
  void PointerAt(int x, int y);
  void PointerLeft();

  // The units of the last analysis shown in this run of the program.
  static ShownUnits remembered;

 private:
  friend LRESULT CALLBACK AnalysisPlotProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND PlotWindow() const;
  // The plot control's size changed: a picture of the new size, drawn.
  void FitPicture();
  // Draws the plot into its picture, without showing it.
  void RenderPicture();
  void ShowFigures();
  // The figures' scroll bar, there only while their lines do not fit.
  void FitFiguresScrollBar();
  // The picture on the control, the marks over it.
  void ShowPicture(HDC dc);
  // Puts back the picture where the cross hair and the zoom frame were drawn,
  // then draws them where they are now.
  void DrawMarks(HDC dc);
  void EraseMarks(HDC dc);
  LRESULT PlotMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void CompareFromDialog();
  void SaveImageFromDialog();

  FlightRecorded recorded_;
  AnalysedFlight flight_;
  std::optional<AnalysedFlight> overlay_;
  std::wstring overlayName_;
  CAnalysisPlot plot_;
  // The picture the plot is drawn into, at least the control's size.
  DibPicture picture_;

  // The marks over the picture: the cross hair and the zoom frame as they
  // should be, and as they are drawn (what must be put back from the picture).
  struct Frame {
    RECT rect;
  };
  std::optional<PlotPoint> crossAt_, drawnCross_;
  std::optional<Frame> frame_, drawnFrame_;
  enum class Drag { None, Zoom, Pan } drag_ = Drag::None;
  PlotPoint dragFrom_, dragLast_;
  bool tracking_ = false;
  std::wstring readOut_;
};

// The window class of the plot control; registered once.
bool RegisterAnalysisPlotClass(HINSTANCE instance);
