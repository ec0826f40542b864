/*
 * Shows one recorded flight as a plot with its figures beside it. The user can choose units and
 * series, zoom and pan with the mouse or keys, overlay a second flight from a data set or
 * simulation file, and save the plot as a PNG. The plot is rendered off screen into picture_ and
 * copied to the plot control; the dotted cross-hair and zoom frame are drawn over that copy.
 * EraseMarks restores only their pixels from picture_, so moving the pointer never renders the
 * plot again. The plot control reaches this dialog through its GWLP_USERDATA. The chosen units are
 * kept in a static member, so the next window opens in them.
 */
#include "dialogs/AnalysisWindow.h"

#include <windowsx.h>
#include <gdiplus.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/Utf8.h"
#include "device/Altimeter.h"
#include "flightdata/DataSetFile.h"
#include "flightdata/DataSets.h"
#include "flightdata/SimulationCsv.h"
#include "framework/FileDialog.h"
#include "framework/ValueBox.h"
#include "plot/GdiPlusCanvasWin32.h"
#include "resources/resource.h"

ShownUnits CAnalysisWindow::remembered = ShownUnits::Metric;

namespace {

constexpr const wchar_t* kPlotClass = L"UlkAnalysisPlot";
constexpr COLORREF kCrossHair = RGB(96, 96, 96);
constexpr COLORREF kZoomFrame = RGB(0, 0, 0);

// The series' check boxes, in the order of AnalysisSeries.
constexpr int kSeriesBoxes[kAnalysisSeriesCount] = {IDC_FA_ALTITUDE, IDC_FA_VELOCITY, IDC_FA_ACCELERATION,
                                                    IDC_FA_BATTERY, IDC_FA_TEMPERATURE};


// Finds the CLSID of the GDI+ PNG encoder. It asks for the list's byte size first, because each
// ImageCodecInfo's strings are stored in the same buffer after the array. Returns false when no
// encoder has the image/png MIME type.
bool PngEncoder(CLSID& clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  std::vector<unsigned char> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i)
    if (std::wcscmp(encoders[i].MimeType, L"image/png") == 0) {
      clsid = encoders[i].Clsid;
      return true;
    }
  return false;
}

// The open or save dialog of a file the window reads or writes; empty when
// the user chose none.
std::wstring ChooseFile(HWND owner, const wchar_t* title, const wchar_t* filter, const wchar_t* extension, DWORD flags,
                        bool save) {
  static wchar_t chosen[kFileNameLength];
  chosen[0] = L'\0';
  OPENFILENAMEW request{};
  request.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  request.hwndOwner = owner;
  request.lpstrFilter = filter;
  request.lpstrFile = chosen;
  request.nMaxFile = kFileNameLength;
  request.lpstrTitle = title;
  request.lpstrDefExt = extension;
  request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | flags;
  // A cancelled or failed dialog both give an empty string, which every caller takes as no choice.
  if (!ShowFileDialog(request, save)) return {};
  // Terminated at the last slot, so a name that fills the buffer still ends.
  chosen[kFileNameLength - 1] = L'\0';
  return chosen;
}

}  // namespace

LRESULT CALLBACK AnalysisPlotProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pointer is null until OnInitDialog stores the dialog, and null again once the destructor
  // clears it. In between, every message goes to PlotMessage.
  auto* owner = reinterpret_cast<CAnalysisWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (owner) return owner->PlotMessage(window, message, wParam, lParam);
  // Claims the background as erased, so nothing is painted under the picture that is copied over
  // it.
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterAnalysisPlotClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = AnalysisPlotProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_CROSS);
  windowClass.lpszClassName = kPlotClass;
  // A second window registers the class again; the class already existing counts as success.
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// --- the dialog

CAnalysisWindow::CAnalysisWindow(CAltimeter& altimeter, const FlightRecorded& recorded)
    : CDeviceDialog(IDD_FLIGHT_ANALYSIS, altimeter), recorded_(recorded), plot_(1, 1) {
  RegisterAnalysisPlotClass(GetModuleHandleW(nullptr));
}

CAnalysisWindow::~CAnalysisWindow() {
  // Cleared so that a message reaching the plot control after this object is gone falls back to
  // default handling instead of calling into it.
  if (HWND plot = PlotWindow()) SetWindowLongPtrW(plot, GWLP_USERDATA, 0);
}

// Null before the dialog window exists or after it is gone, which every caller checks.
HWND CAnalysisWindow::PlotWindow() const { return hwnd ? GetDlgItem(hwnd, IDC_FA_PLOT) : nullptr; }

INT_PTR CAnalysisWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // It has no worker: a close ends it at once.
  if (message != WM_CLOSE) return CDeviceDialog::HandleMessage(window, message, wParam, lParam);
  EndDialog(window, 0);
  return TRUE;
}

void CAnalysisWindow::OnInitDialog() {
  MakeLayout();
  // It opens large for the plot; a small screen may take it down to three
  // quarters, where the plot and the figures still have room.
  layout->minTrack = {WindowWidth() * 3 / 4, WindowHeight() * 3 / 4};
  Anchor(IDC_FA_PLOT, {true, true, true, true});
  Anchor(IDC_FA_READOUT, {false, true, true, true});
  // The figures take the height the column beside the plot gains; the
  // controls under them go down with the corner.
  Anchor(IDC_FA_FIGURES, {true, false, true, true});
  AnchorGroupBox(IDC_FA_UNITS_GROUP, {false, false, true, true});
  AnchorGroupBox(IDC_FA_SERIES_GROUP, {false, false, true, true});
  for (int id : {IDC_FA_METRIC, IDC_FA_IMPERIAL, IDC_FA_ALTITUDE, IDC_FA_VELOCITY, IDC_FA_ACCELERATION, IDC_FA_BATTERY,
                 IDC_FA_TEMPERATURE, IDC_FA_COMPARE, IDC_FA_REMOVE_COMPARISON, IDC_FA_RESET_ZOOM, IDC_FA_SAVE_IMAGE,
                 IDC_CLOSE})
    Anchor(id, {false, false, true, true});

  // The device's flight is analysed once here. The plot and the figures box both take their data
  // from flight_.
  flight_ = AnalyseRecorded(Device().flight, recorded_);
  plot_.SetUnits(remembered);
  plot_.SetFlight(flight_.flight, recorded_, flight_.analysis);
  // The template opens every box unticked and enabled, "Remove Comparison"
  // disabled: only what differs is set (each change costs under Wine).
  CheckDlgButton(hwnd, remembered == ShownUnits::Imperial ? IDC_FA_IMPERIAL : IDC_FA_METRIC, BST_CHECKED);
  // Only the series the plot shows by default are ticked, since the template leaves every box
  // unticked.
  for (int s = 0; s < kAnalysisSeriesCount; ++s)
    if (plot_.Shows(static_cast<AnalysisSeries>(s))) CheckDlgButton(hwnd, kSeriesBoxes[s], BST_CHECKED);
  // What was not recorded cannot be shown.
  if (!recorded_.battery) EnableControl(IDC_FA_BATTERY, false);
  if (!recorded_.temperature) EnableControl(IDC_FA_TEMPERATURE, false);

  // The figures in a face that keeps the digits apart.
  SendDlgItemMessageW(hwnd, IDC_FA_FIGURES, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(4, 4));
  // Set only once the plot has its flight and units, so the first message the plot forwards finds
  // them ready.
  if (HWND plot = PlotWindow()) SetWindowLongPtrW(plot, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowFigures();
  // Creates the off-screen picture at the control's size and renders it. Until then picture_ has
  // no DC, and every drawing step returns early.
  FitPicture();
}

void CAnalysisWindow::OnCommand(WPARAM command) {
  const int id = LOWORD(command);
  const int code = HIWORD(command);
  switch (id) {
    case IDC_CLOSE:
    case IDCANCEL:
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      break;
    case IDC_FA_METRIC:
    case IDC_FA_IMPERIAL:
    case IDC_FA_ALTITUDE:
    case IDC_FA_VELOCITY:
    case IDC_FA_ACCELERATION:
    case IDC_FA_BATTERY:
    case IDC_FA_TEMPERATURE:
      // Any of these boxes re-reads all of them, so one handler serves both units and series.
      // Notifications other than a click are ignored.
      if (code == BN_CLICKED) TakeSeriesAndUnits();
      break;
    case IDC_FA_RESET_ZOOM:
      plot_.Reset();
      Redraw();
      break;
    case IDC_FA_COMPARE:
      CompareFromDialog();
      break;
    case IDC_FA_REMOVE_COMPARISON:
      RemoveComparison();
      break;
    case IDC_FA_SAVE_IMAGE:
      SaveImageFromDialog();
      break;
    default:
      break;
  }
}

bool CAnalysisWindow::OnOtherMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  // The wheel goes to the control with the focus, and from a button to here:
  // over the plot it zooms the plot.
  if (message == WM_SIZE) {
    FitFiguresScrollBar();
    // Returns false so the size message still takes its usual course through the dialog.
    return false;
  }
  if (message != WM_MOUSEWHEEL) return false;
  HWND plot = PlotWindow();
  // The wheel message carries screen coordinates, so the point is tested against the plot's window
  // rectangle, not its client one.
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  RECT r{};
  if (!plot || !GetWindowRect(plot, &r) || !PtInRect(&r, at)) return false;
  SendMessageW(plot, WM_MOUSEWHEEL, wParam, lParam);
  result = TRUE;
  return true;
}

void CAnalysisWindow::TakeSeriesAndUnits() {
  unsigned mask = 0;
  for (int s = 0; s < kAnalysisSeriesCount; ++s)
    if (IsDlgButtonChecked(hwnd, kSeriesBoxes[s]) == BST_CHECKED) mask |= SeriesBit(static_cast<AnalysisSeries>(s));
  const ShownUnits units =
      IsDlgButtonChecked(hwnd, IDC_FA_IMPERIAL) == BST_CHECKED ? ShownUnits::Imperial : ShownUnits::Metric;
  // Compared before SetUnits, because only a change of units changes the figures' text.
  const bool unitsChanged = units != plot_.Units();
  plot_.SetSeries(mask);
  plot_.SetUnits(units);
  remembered = units;
  Redraw();
  if (unitsChanged) ShowFigures();
  // The readout is written again at the pointer's last place, now in the new units.
  if (crossAt_) PointerAt(crossAt_->x, crossAt_->y);
}

void CAnalysisWindow::ShowFigures() {
  std::string text;
  auto add = [&text](const std::vector<std::string>& lines) {
    // A multi-line edit control breaks lines on "\r\n", so lines are joined with it, with no break
    // before the first.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  };
  add(FigureLines(flight_, plot_.Units()));
  if (overlay_) {
    // This break, plus the one the lambda puts before the next line, leaves an empty line between
    // the flight's figures and the comparison's.
    text += "\r\n";
    add(ComparisonLines(flight_, *overlay_, ToUtf8(overlayName_), plot_.Units()));
  }
  SetDlgItemTextW(hwnd, IDC_FA_FIGURES, FromUtf8(text).c_str());
  FitFiguresScrollBar();
}

void CAnalysisWindow::FitFiguresScrollBar() {
  // A scroll bar only when the lines do not fit: an idle one costs a good
  // part of the window's opening and of every resize step under Wine.
  // Showing it narrows the lines, so they still do not fit: it never flickers.
  HWND figures = GetDlgItem(hwnd, IDC_FA_FIGURES);
  if (!figures) return;
  RECT shown{};
  SendMessageW(figures, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
  HDC dc = GetDC(figures);
  if (!dc) return;
  // The control's own font is selected so that tmHeight is the height of its lines. The old object
  // is put back before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(figures, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(figures, dc);
  const LRESULT lines = SendMessageW(figures, EM_GETLINECOUNT, 0, 0);
  // For example, 20 lines of 16 pixels (320) in a formatting rectangle 300 high need the bar; 18
  // lines (288) do not.
  const bool needed = lines * metrics.tmHeight > shown.bottom - shown.top;
  const bool has = (GetWindowLongW(figures, GWL_STYLE) & WS_VSCROLL) != 0;
  if (needed && !has) ShowScrollBar(figures, SB_VERT, TRUE);
  if (!needed && has) {
    // Scrolled to the top before the bar goes away, so no line stays hidden above the view.
    SendMessageW(figures, WM_VSCROLL, SB_TOP, 0);
    ShowScrollBar(figures, SB_VERT, FALSE);
  }
}

// --- drawing

void CAnalysisWindow::FitPicture() {
  HWND plot = PlotWindow();
  if (!plot) return;
  RECT client{};
  GetClientRect(plot, &client);
  if (client.right == picture_.width && client.bottom == picture_.height && picture_.dc) return;
  // A resize that fits the section keeps it: making one costs more under
  // Wine than drawing the plot into it.
  if (!picture_.Make(client.right, client.bottom, 128)) return;
  plot_.SetSize(client.right, client.bottom);
  // The cross-hair and frame positions belong to the old size, so both are dropped.
  crossAt_.reset();
  frame_.reset();
  // A control that changed size is painted whole anyway: the picture is shown then.
  RenderPicture();
  InvalidateRect(plot, nullptr, FALSE);
}

void CAnalysisWindow::RenderPicture() {
  if (!picture_.dc) return;
  {
    GdiPlusCanvas canvas(picture_.dc, picture_.width, true, true);
    plot_.Render(canvas);
  }
  // Makes GDI finish its batched drawing into the section before the bits are copied or read. The
  // canvas is closed at the end of its block, before this flush.
  GdiFlush();
}

// Renders and copies at once through a window DC, then validates the control so that a pending
// WM_PAINT does not copy the picture a second time.
void CAnalysisWindow::Redraw() {
  if (!picture_.dc) return;
  RenderPicture();
  HWND plot = PlotWindow();
  if (!plot) return;
  HDC dc = GetDC(plot);
  if (!dc) return;
  ShowPicture(dc);
  ReleaseDC(plot, dc);
  ValidateRect(plot, nullptr);
}

void CAnalysisWindow::ShowPicture(HDC dc) {
  BitBlt(dc, 0, 0, picture_.width, picture_.height, picture_.dc, 0, 0, SRCCOPY);
  // The copy has wiped any marks, so the records of drawn marks are cleared before the current
  // marks are drawn again.
  drawnCross_.reset();
  drawnFrame_.reset();
  DrawMarks(dc);
}

// Restores only the one-pixel lines the marks cover: the cross-hair's column and row across the
// plot area, and the frame's four edges. The +1 covers the frame's right and bottom edges, which
// are drawn too.
void CAnalysisWindow::EraseMarks(HDC dc) {
  const PlotArea a = plot_.Area();
  auto put = [&](int x, int y, int w, int h) {
    if (w > 0 && h > 0) BitBlt(dc, x, y, w, h, picture_.dc, x, y, SRCCOPY);
  };
  if (drawnCross_) {
    put(drawnCross_->x, a.top, 1, a.bottom - a.top);
    put(a.left, drawnCross_->y, a.right - a.left, 1);
  }
  if (drawnFrame_) {
    const RECT r = drawnFrame_->rect;
    put(r.left, r.top, r.right - r.left + 1, 1);
    put(r.left, r.bottom, r.right - r.left + 1, 1);
    put(r.left, r.top, 1, r.bottom - r.top + 1);
    put(r.right, r.top, 1, r.bottom - r.top + 1);
  }
  drawnCross_.reset();
  drawnFrame_.reset();
}

void CAnalysisWindow::DrawMarks(HDC dc) {
  const PlotArea a = plot_.Area();
  if (crossAt_) {
    HPEN pen = CreatePen(PS_DOT, 1, kCrossHair);
    HGDIOBJ old = SelectObject(dc, pen);
    SetBkMode(dc, TRANSPARENT);
    MoveToEx(dc, crossAt_->x, a.top, nullptr);
    LineTo(dc, crossAt_->x, a.bottom);
    MoveToEx(dc, a.left, crossAt_->y, nullptr);
    LineTo(dc, a.right, crossAt_->y);
    SelectObject(dc, old);
    DeleteObject(pen);
    drawnCross_ = crossAt_;
  }
  if (frame_) {
    HPEN pen = CreatePen(PS_DOT, 1, kZoomFrame);
    HGDIOBJ old = SelectObject(dc, pen);
    // The null brush leaves the inside of the frame unfilled.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    const RECT r = frame_->rect;
    // Rectangle leaves out its right and bottom edges, so 1 is added to put the frame on r.right
    // and r.bottom, where EraseMarks restores it.
    Rectangle(dc, r.left, r.top, r.right + 1, r.bottom + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, old);
    DeleteObject(pen);
    drawnFrame_ = frame_;
  }
}

void CAnalysisWindow::PointerAt(int x, int y) {
  const PlotArea a = plot_.Area();
  // The cross-hair shows only inside the plot area, with its right and bottom edges excluded.
  // PointerLeft passes (-1, -1) to make this test fail.
  const bool inside = x >= a.left && x < a.right && y >= a.top && y < a.bottom;
  if (inside)
    crossAt_ = PlotPoint{x, y};
  else
    crossAt_.reset();
  if (HWND plot = PlotWindow()) {
    if (HDC dc = GetDC(plot)) {
      // Old marks are erased before new ones are drawn, both straight onto the window without
      // rendering the plot again.
      EraseMarks(dc);
      DrawMarks(dc);
      ReleaseDC(plot, dc);
    }
  }
  const std::wstring text = inside ? plot_.ReadOut(plot_.TimeAt(x)) : std::wstring();
  // The readout control is written only when its text changes.
  if (text != readOut_) {
    readOut_ = text;
    SetDlgItemTextW(hwnd, IDC_FA_READOUT, readOut_.c_str());
  }
}

void CAnalysisWindow::PointerLeft() { PointerAt(-1, -1); }

std::vector<uint32_t> CAnalysisWindow::PicturePixels(int& width, int& height) const {
  width = picture_.width;
  height = picture_.height;
  // With no section bits, the result is empty, though the sizes are still reported.
  if (!picture_.bits) return {};
  GdiFlush();
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    // stride counts 32-bit pixels, not bytes. The top byte of each pixel is cleared, leaving only
    // the three colour bytes.
    const uint32_t* row = picture_.bits + static_cast<size_t>(y) * static_cast<size_t>(picture_.stride);
    for (int x = 0; x < width; ++x) pixels.push_back(row[x] & 0x00FFFFFF);
  }
  return pixels;
}

LRESULT CAnalysisWindow::PlotMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read for every message but used only by the client-area mouse messages. The wheel's point is
  // in screen coordinates and is converted separately.
  const PlotPoint at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      FitPicture();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (picture_.dc) ShowPicture(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_MOUSEMOVE: {
      // TrackMouseEvent asks for a single WM_MOUSELEAVE. tracking_ is reset when that arrives, so
      // the next move asks again.
      if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        tracking_ = TrackMouseEvent(&track) != FALSE;
      }
      if (drag_ == Drag::Pan) {
        // Pans by the pointer's motion since the last move, so dragLast_ follows the pointer.
        plot_.Pan(at.x - dragLast_.x, at.y - dragLast_.y);
        dragLast_ = at;
        Redraw();
      } else if (drag_ == Drag::Zoom) {
        // The frame is ordered so that left ≤ right and top ≤ bottom, whichever way the drag goes.
        frame_ = Frame{{std::min(dragFrom_.x, at.x), std::min(dragFrom_.y, at.y), std::max(dragFrom_.x, at.x),
                        std::max(dragFrom_.y, at.y)}};
      }
      PointerAt(at.x, at.y);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      SetFocus(window);
      SetCapture(window);
      // The right button, or the left button with Ctrl, pans; a plain left drag draws a zoom
      // frame. Capture keeps the drag's messages coming while the pointer is outside the control.
      drag_ = message == WM_RBUTTONDOWN || (wParam & MK_CONTROL) ? Drag::Pan : Drag::Zoom;
      dragFrom_ = dragLast_ = at;
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      const Drag ended = drag_;
      drag_ = Drag::None;
      frame_.reset();
      if (GetCapture() == window) ReleaseCapture();
      // A zoom that ZoomTo refuses, and the end of every pan, only refresh the marks at the
      // release point.
      if (ended == Drag::Zoom && plot_.ZoomTo(dragFrom_, at)) {
        Redraw();
      } else {
        PointerAt(at.x, at.y);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing the capture in the middle of a drag ends the drag without zooming. The marks are
      // redrawn at the cross-hair's last place, or removed if it had none.
      if (drag_ != Drag::None) {
        drag_ = Drag::None;
        frame_.reset();
        PointerAt(crossAt_ ? crossAt_->x : -1, crossAt_ ? crossAt_->y : -1);
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      plot_.Reset();
      Redraw();
      return 0;
    case WM_MOUSEWHEEL: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(window, &p);
      // One notch forward (120) gives a factor of 0.8, a zoom in about the pointer's time; one
      // notch back gives 1.25, exactly undoing it.
      const double notches = GET_WHEEL_DELTA_WPARAM(wParam) / static_cast<double>(WHEEL_DELTA);
      plot_.ZoomTime(p.x, std::pow(0.8, notches));
      Redraw();
      PointerAt(p.x, p.y);
      return 0;
    }
    case WM_MOUSELEAVE:
      tracking_ = false;
      if (drag_ == Drag::None) PointerLeft();
      return 0;
    case WM_GETDLGCODE:
      // Arrow keys and characters come to the plot instead of moving the dialog's focus.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: {
      // From the keyboard: the arrows pan by a tenth, + and - zoom the time
      // about the middle, Home shows the whole flight.
      const PlotArea a = plot_.Area();
      // For example, a plot area 500 pixels wide pans by 50 for each arrow press.
      const int tenthX = (a.right - a.left) / 10, tenthY = (a.bottom - a.top) / 10;
      switch (wParam) {
        case VK_LEFT: plot_.Pan(tenthX, 0); break;
        case VK_RIGHT: plot_.Pan(-tenthX, 0); break;
        case VK_UP: plot_.Pan(0, tenthY); break;
        case VK_DOWN: plot_.Pan(0, -tenthY); break;
        case VK_ADD: case VK_OEM_PLUS: plot_.ZoomTime((a.left + a.right) / 2, 0.8); break;
        case VK_SUBTRACT: case VK_OEM_MINUS: plot_.ZoomTime((a.left + a.right) / 2, 1.25); break;
        case VK_HOME: plot_.Reset(); break;
        // Other keys take the default course and cause no redraw.
        default: return DefWindowProcW(window, message, wParam, lParam);
      }
      Redraw();
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// --- comparing, saving

bool CAnalysisWindow::CompareWith(const std::wstring& path, std::wstring& reason) {
  reason.clear();
  FlightData flight;
  FlightRecorded recorded;
  std::wstring name = WideName(FilePath(path).filename());
  // A file with a simulation's name is read as an OpenRocket CSV, and anything else as a data set
  // file. A simulation has no battery series, and has a temperature series only if its file holds
  // one.
  if (IsSimulationName(ToUtf8(path))) {
    Simulation simulation;
    std::string error;
    if (!ReadSimulationFile(FilePath(path), std::nullopt, simulation, error)) {
      reason = FromUtf8(error);
      return false;
    }
    flight = std::move(simulation.flight);
    recorded = {false, simulation.hasTemperature};
  } else {
    DataSetFileContents contents;
    contents.settings.LoadDefaults();
    std::string error;
    const DataSetFileStatus status = ReadNamedDataSetFile(FilePath(path), contents, error);
    // A file whose settings are invalid still has its packets, so only other failures stop here.
    if (status != DataSetFileStatus::Read && status != DataSetFileStatus::InvalidSettings) {
      reason = FromUtf8(error);
      return false;
    }
    const int32_t sets = CountSets(contents.packets);
    int32_t set = 0;
    // For example, with 3 sets and "2" typed, set index 1 is decoded and ", set 2" is added to the
    // name.
    if (sets > 1) {
      std::wstring typed = L"1";
      const std::wstring prompt = L"This file holds " + std::to_wstring(sets) +
                                  L" data sets. Which one is the flight to compare with? (1 to " +
                                  std::to_wstring(sets) + L")";
      // A cancel returns false with an empty reason, which CompareFromDialog shows nothing for.
      if (!AskValue(hwnd, L"Compare with", prompt, typed)) return false;  // cancelled: nothing to tell
      wchar_t* end = nullptr;
      const long chosen = std::wcstol(typed.c_str(), &end, 10);
      // wcstol must consume the whole text, so "2x" is refused, as are "0" and "4" for a file of
      // three sets.
      if (typed.empty() || *end != L'\0' || chosen < 1 || chosen > sets) {
        reason = L"it has no data set \"" + typed + L"\"; its data sets are 1 to " + std::to_wstring(sets);
        return false;
      }
      set = static_cast<int32_t>(chosen - 1);
      name += L", set " + std::to_wstring(chosen);
    }
    float lastValid = 0.0f;
    DecodeDataSet(contents.packets, set, flight, lastValid);
  }
  // A flight with no altitude samples has nothing to plot, so it is refused before any earlier
  // comparison is replaced.
  if (flight.altitudeMsl.empty()) {
    reason = L"it holds no samples";
    return false;
  }
  overlay_ = AnalyseRecorded(flight, recorded);
  overlayName_ = name;
  plot_.SetOverlay(overlay_->flight, recorded, overlay_->analysis, name);
  EnableControl(IDC_FA_REMOVE_COMPARISON, true);
  ShowFigures();
  Redraw();
  return true;
}

void CAnalysisWindow::RemoveComparison() {
  if (!overlay_) return;
  overlay_.reset();
  overlayName_.clear();
  plot_.ClearOverlay();
  EnableControl(IDC_FA_REMOVE_COMPARISON, false);
  // The button had the focus; it goes back to the one that adds a comparison.
  SetFocus(GetDlgItem(hwnd, IDC_FA_COMPARE));
  ShowFigures();
  Redraw();
}

void CAnalysisWindow::CompareFromDialog() {
  const std::wstring path =
      ChooseFile(hwnd, L"Compare with", L"ULK USB Data (*.ulk)\0*.ulk\0OpenRocket simulation (*.csv)\0*.csv\0", nullptr,
                 OFN_FILEMUSTEXIST, false);
  if (path.empty()) return;
  std::wstring reason;
  // Success, or a refusal with no reason (a cancel), shows no message.
  if (CompareWith(path, reason) || reason.empty()) return;
  ShowMessageText(hwnd, L"The flight cannot be compared with " + WideName(FilePath(path).filename()) + L": " + reason + L".",
                  MB_ICONERROR);
}

bool CAnalysisWindow::SaveImage(const std::wstring& path) {
  if (!picture_.bits) return false;
  // Makes pending GDI drawing reach the bits before they are encoded.
  GdiFlush();
  CLSID png{};
  if (!PngEncoder(png)) return false;
  // stride counts 32-bit pixels, so a row is stride * 4 bytes. PixelFormat32bppRGB ignores the
  // fourth byte.
  Gdiplus::Bitmap image(picture_.width, picture_.height, picture_.stride * 4, PixelFormat32bppRGB,
                        reinterpret_cast<BYTE*>(picture_.bits));
  return image.GetLastStatus() == Gdiplus::Ok && image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

void CAnalysisWindow::SaveImageFromDialog() {
  const std::wstring path =
      ChooseFile(hwnd, L"Save Image", L"PNG image (*.png)\0*.png\0", L"png", OFN_OVERWRITEPROMPT, true);
  if (path.empty()) return;
  // A flight is never replaced by a picture of it.
  std::error_code ec;
  // Only an existing regular file is checked. The error code keeps a failed check from throwing,
  // and such a path goes on to the save.
  if (std::filesystem::is_regular_file(FilePath(path), ec) && IsDataSetFile(FilePath(path))) {
    ShowMessageText(hwnd, WideName(FilePath(path).filename()) +
                              L" is a data set file, which an image never replaces. Nothing was written.",
                    MB_ICONERROR);
    return;
  }
  // A false result covers a missing picture, no PNG encoder, and a failed encode or write alike.
  if (!SaveImage(path))
    ShowMessageText(hwnd, L"The image could not be written to " + path + L".", MB_ICONERROR);
}
