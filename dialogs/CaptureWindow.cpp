/*
 * Downloads data sets from the altimeter on a worker thread, shows on a colour strip which packet
 * belongs to which set, and saves sets, their comments and CSV exports to files. A click on the
 * strip chooses the selected set, and RefreshConnectionLook works out every button's state from
 * four facts: busy, connected, packets held and a valid selection. DownloadWorker and ClearWorker
 * run through StartWorker. When live update is ticked, a painter draws the preview on the owner
 * window at the display's frame rate. The strip bitmap is written by RedrawStripImage and drawn by
 * OnStripErase, both under stripLock_.
 */
#include "dialogs/CaptureWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "framework/FileDialog.h"
#include "base/ToWideDecimal.h"
#include "base/TraceLog.h"
#include "plot/PlotSurfaces.h"
#include "resources/resource.h"

namespace {

// Comment buffers hold this many characters or bytes; the edit box takes one fewer, so the
// terminating zero always fits.
constexpr int kCommentLength = 1024;
// Out of 255, so the dialog is about a quarter opaque while a live download draws in the window
// behind it.
constexpr BYTE kTranslucentAlpha = 64;

// The display's frame: its refresh interval, 60 Hz where it does not say.
std::chrono::microseconds DisplayFrame() {
  // With no screen DC, hertz stays 0 and falls back to 60. At 60 Hz the frame is 16666 µs; at 144
  // Hz it is 6944 µs.
  HDC screen = GetDC(nullptr);
  int hertz = screen ? GetDeviceCaps(screen, VREFRESH) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  if (hertz <= 1) hertz = 60;  // 0 and 1 stand for the display's default
  return std::chrono::microseconds(1000000 / hertz);
}

}  // namespace

// Shared by every capture dialog during one run of the program; it is empty until the first
// successful save.
std::wstring CCaptureWindow::lastSaveFolder;

// The strip bitmap is kStripColumns wide and 2 rows high. The selection starts from the set the
// device's flight already has selected.
CCaptureWindow::CCaptureWindow(CAltimeter& device)
    : CDeviceDialog(IDD_DOWNLOAD_DATA, device),
      stripImage(std::make_unique<Gdiplus::Bitmap>(kStripColumns, 2, PixelFormat32bppARGB)),
      selectedSet(device.flight.selectedSet) {}

CCaptureWindow::~CCaptureWindow() {
  // The worker is joined before the device is closed, so it cannot use the device after that.
  JoinWorker();
  // The device stays disconnected until the next dialog connects it.
  Device().Close();
}

void CCaptureWindow::OnInitDialog() {
  EnableControl(IDC_DL_SAVE_SELECTED, false);
  MakeLayout();
  Anchor(IDC_STATUS_BOX, {true, true, true, true});
  for (int id : {IDC_DL_SAVE_ALL, IDC_CLOSE, IDC_DL_READ_DATA}) Anchor(id, {false, false, true, true});
  for (int id : {IDC_DL_GENERATE_CSV, IDC_DL_LIVE_UPDATE}) Anchor(id, {false, true, true, false});
  for (int id : {IDC_DL_SAVE_SELECTED, IDC_DL_CLEAR_DEVICE}) Anchor(id, {true, false, false, true});
  for (int id : {IDC_DL_COMMENT, IDC_DL_STRIP}) Anchor(id, {true, true, false, true});
  Anchor(IDC_STATUS_ICON, {true, true, false, false});
  AnchorGroupBox(IDC_DL_DEVICE_DATA_GROUP, {true, true, false, true});
  AnchorGroupBox(IDC_DL_STATUS_GROUP, {true, true, true, true});
  for (int id : {IDC_DL_SAVE_SELECTED, IDC_DL_SAVE_COMMENT, IDC_DL_SAVE_ALL}) EnableControl(id, false);
  SendDlgItemMessageW(hwnd, IDC_DL_COMMENT, EM_LIMITTEXT, kCommentLength - 1, 0);
  // The dialog's this pointer is the subclass data, and StripProc gets it back from there.
  SetWindowSubclass(GetDlgItem(hwnd, IDC_DL_STRIP), &CCaptureWindow::StripProc, 0, reinterpret_cast<DWORD_PTR>(this));
  RegisterDeviceNotifications();
  RedrawStripImage();
  ShowCommentOf(selectedSet);
  // The connection is made last, after the controls and notifications are ready for its results.
  ConnectAtOpen();
}

void CCaptureWindow::RefreshConnectionLook(bool busy) {
  // A worker that ends during the close must not touch the controls any more.
  if (Closing()) return;
  ShowConnectionIcon(IDC_STATUS_ICON, OnWorkerThread());
  // CaptureButtonStates turns busy, open, packets held and a valid selection into one enable flag
  // for each control.
  const CaptureLook look = CaptureButtonStates(busy, Device().IsOpen(), Device().ImagePacketCount() > 0, ValidSet());
  EnableControl(IDC_DL_READ_DATA, look.readData);
  EnableControl(IDC_DL_CLEAR_DEVICE, look.clearDevice);
  EnableControl(IDC_DL_LIVE_UPDATE, look.liveUpdate);
  EnableControl(IDC_CLOSE, look.selectAndClose);
  EnableControl(IDC_DL_SAVE_SELECTED, look.saveSelected);
  EnableControl(IDC_DL_SAVE_COMMENT, look.saveComment);
  EnableControl(IDC_DL_COMMENT, look.comment);
  EnableControl(IDC_DL_SAVE_ALL, look.saveAll);
  // Once idle, the window drops the layered style that OnReadData set for live update, which makes
  // it opaque again.
  if (!busy) {
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (style & WS_EX_LAYERED) SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
    UpdateWindow(hwnd);
  }
}

void CCaptureWindow::OfferRetry() { EnableControl(IDC_DL_READ_DATA, true); }

bool CCaptureWindow::BeforeCloseWait() {
  MarkClosing();
  // Saved before the cancel request, so AfterCloseWait knows whether a partial download must be
  // thrown away.
  workerRanAtClose_ = WorkerRunning();
  RequestCancel();
  TraceLog << "Canceled IO." << std::endl;
  return true;
}

void CCaptureWindow::AfterCloseWait() {
  // An interrupted download leaves nothing behind.
  if (!workerRanAtClose_) return;
  Device().EmptyImage();
  ShowImage();
  Device().ClearFlight();
}

// Answers true only for the five commands that read, clear or save.
bool CCaptureWindow::WaitsForWorker(int controlId) const {
  switch (controlId) {
    case IDC_DL_READ_DATA:
    case IDC_DL_CLEAR_DEVICE:
    case IDC_DL_SAVE_COMMENT:
    case IDC_DL_SAVE_SELECTED:
    case IDC_DL_SAVE_ALL:
      return true;
    default:
      return false;
  }
}

void CCaptureWindow::OnCommand(WPARAM command) {
  switch (LOWORD(command)) {
    case IDC_DL_READ_DATA:
      OnReadData();
      break;
    case IDC_DL_CLEAR_DEVICE:
      OnClearDevice();
      break;
    case IDC_DL_SAVE_COMMENT:
      OnSaveComment();
      break;
    case IDC_DL_SAVE_SELECTED:
      OnSaveSelected();
      break;
    case IDC_DL_SAVE_ALL:
      OnSaveAll();
      break;
    case IDC_CLOSE:
    case IDCANCEL:  // Escape, as the dialog manager passes it on
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

void CCaptureWindow::OnReadData() {
  // One worker at a time: the buttons are disabled meanwhile, but a command
  // can still arrive (a queued click, a keyboard accelerator).
  if (WorkerRunning()) return;
  // Read here on the UI thread; DownloadWorker then uses the stored flag.
  liveUpdate_ = IsDlgButtonChecked(hwnd, IDC_DL_LIVE_UPDATE) == BST_CHECKED;
  if (liveUpdate_) {
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(hwnd, 0, kTranslucentAlpha, LWA_ALPHA);
    UpdateWindow(hwnd);
  }
  for (int id : {IDC_DL_READ_DATA, IDC_DL_CLEAR_DEVICE, IDC_DL_SAVE_SELECTED, IDC_DL_SAVE_COMMENT, IDC_DL_SAVE_ALL})
    EnableControl(id, false);
  // When the worker did not start, the controls disabled above take their state from the real
  // situation again.
  if (!StartWorker(&CCaptureWindow::DownloadWorker)) RefreshConnectionLook(WorkerRunning());
}

void CCaptureWindow::OnClearDevice() {
  if (WorkerRunning()) return;
  // "Clear Device" too: the clear, its question included, runs with its button
  // disabled; a No gives the look back.
  for (int id : {IDC_DL_READ_DATA, IDC_DL_SAVE_SELECTED, IDC_DL_SAVE_COMMENT, IDC_DL_SAVE_ALL, IDC_DL_CLEAR_DEVICE})
    EnableControl(id, false);
  if (!StartWorker(&CCaptureWindow::ClearWorker)) RefreshConnectionLook(WorkerRunning());
}

void CCaptureWindow::OnSaveComment() {
  if (WorkerRunning() || !ValidSet()) return;
  // The file keeps the comment in the system's code page, in at most 1023
  // bytes (the box takes no more characters than that).
  wchar_t wide[kCommentLength] = {};
  GetDlgItemTextW(hwnd, IDC_DL_COMMENT, wide, kCommentLength);
  char text[kCommentLength] = {};
  BOOL replaced = FALSE;
  // At most kCommentLength-1 bytes are written, so the last byte stays zero. Characters with no
  // equivalent in the code page become '?' and set replaced.
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, kCommentLength - 1, "?", &replaced);
  Device().StoreCommentOf(selectedSet, text);
  if (replaced)
    AppendStatus(L"Some characters of the comment cannot be kept in a data set file; they were stored as '?'.\r\n");
}

void CCaptureWindow::OnSaveSelected() {
  if (WorkerRunning() || !ValidSet()) return;
  if (SaveSet(selectedSet) == SaveOutcome::Saved) ShowMessage(hwnd, IDS_SETS_SAVED, MB_ICONINFORMATION);
}

void CCaptureWindow::OnSaveAll() {
  if (WorkerRunning()) return;
  // The loop stops at the first cancel or failure, and the message appears only when every set was
  // saved. With zero sets the loop does nothing and the message still appears.
  const int32_t count = Device().CountDataSets();
  for (int32_t set = 0; set < count; ++set)
    if (SaveSet(set) != SaveOutcome::Saved) return;
  ShowMessage(hwnd, IDS_SETS_SAVED, MB_ICONINFORMATION);
}

CCaptureWindow::SaveOutcome CCaptureWindow::SaveSet(int32_t set) {
  // A fresh record for every dialog, with a name proposed, so that saving
  // every set is a row of Enter presses.
  wchar_t name[kFileNameLength] = {};
  // At most kFileNameLength-1 characters are copied, so the name stays terminated.
  ProposedDataSetName(lastSaveFolder, set).copy(name, kFileNameLength - 1);
  // Sets are shown counted from one: set 0 appears as "Data set 1".
  const std::wstring number = ToWideDecimal(set + 1);
  const std::wstring title = L"Save data set " + number;
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = hwnd;
  request.lpstrFilter = L"ULK USB Data\0*.ulk\0";
  request.lpstrFile = name;
  request.nMaxFile = kFileNameLength;
  request.lpstrTitle = title.c_str();
  request.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
  request.lpstrDefExt = L"ulk";
  if (!ShowFileDialog(request, true)) return SaveOutcome::Cancelled;
  // Keeps the name terminated whatever the dialog wrote into the buffer.
  name[kFileNameLength - 1] = L'\0';
  if (!Device().SaveDataSet(name, set)) {
    ShowMessage(hwnd, IDS_SAVE_FAILED, MB_ICONERROR);
    return SaveOutcome::Failed;
  }
  // The folder is remembered only after the save succeeds.
  lastSaveFolder = FolderOf(name);
  AppendStatus(L"Data set " + number + L" saved as " + name + L"\r\n");
  if (IsDlgButtonChecked(hwnd, IDC_DL_GENERATE_CSV) == BST_CHECKED) {
    const std::wstring csv = CsvPathBeside(name);
    // If the CSV fails after the .ulk file is written, the result is still Failed, and that stops
    // Save All.
    if (!Device().WriteCsv(set, csv)) {
      ShowMessage(hwnd, IDS_CSV_SAVE_FAILED, MB_ICONERROR);
      return SaveOutcome::Failed;
    }
    AppendStatus(L"Data set " + number + L" exported as " + csv + L"\r\n");
  }
  return SaveOutcome::Saved;
}

void CCaptureWindow::DownloadWorker() {
  // The worker reads the device; the painter draws what it has read, so that
  // no drawing holds up the device's reports.
  previewShown_.Forget();
  // The preview is drawn in the window the dialog stands over: the main window.
  if (liveUpdate_)
    livePainter_ = std::make_unique<LivePreviewPainter>(
        DisplayFrame(), [this, plotWindow = GetWindow(hwnd, GW_OWNER)] { PresentLivePreview(previewShown_, Device(), plotWindow); });
  DownloadTask(Device(), *this, *this);
  // The last preview is drawn, and nothing after it.
  livePainter_.reset();
}

void CCaptureWindow::ShowImage() {
  RedrawStripImage();
  InvalidateStrip();
}

// The packet index is not used; the whole strip is rebuilt.
void CCaptureWindow::ShowPacket(int) {
  RedrawStripImage();
  InvalidateStrip();
}

void CCaptureWindow::ShowLivePreview(int packetIndex) {
  // This only marks the packet; the painter draws it on its own schedule.
  if (livePainter_) livePainter_->MarkPacket(packetIndex);
}

bool CCaptureWindow::WaitForLivePreview(std::chrono::milliseconds bound) {
  // Without a painter (live update off) there is nothing to wait for, and the result is false.
  return livePainter_ && livePainter_->WaitUntilDrawn(bound);
}

// Returns false when the inputs match what was last shown. Otherwise it returns true after
// drawing, whether or not presenting worked. A failed present forgets the shown state, so the next
// call draws again.
bool PresentLivePreview(LivePreviewShown& pace, CAltimeter& altimeter, HWND mainWindow) {
  RECT client{};
  GetClientRect(mainWindow, &client);
  // Render and present as one step, so that no other drawing comes between them.
  std::unique_lock<std::recursive_mutex> hold = HoldBackBuffer();
  LivePlotInputs inputs = TakeLivePlotInputs(altimeter, client.right, client.bottom, BackBufferWrites());
  if (!pace.NeedsDrawing(inputs)) return false;
  RenderLivePlot(altimeter);
  if (PresentPlot(client.right, client.bottom)) {
    // The write count is read again after rendering, so this render's own writes do not look like
    // a change at the next call.
    inputs.surfaceWrites = BackBufferWrites();
    pace.Shown(std::move(inputs));
  } else {
    pace.Forget();
  }
  return true;
}

void CCaptureWindow::ClearWorker() { ClearTask(Device(), *this, *this); }

void CCaptureWindow::RedrawStripImage() {
  StripColumns columns;
  // Colours are worked out before the lock is taken; only the copy into the bitmap is done under
  // it.
  Device().StripColumnColours(selectedSet, columns);
  std::lock_guard<std::mutex> lock(stripLock_);
  Gdiplus::Rect all(0, 0, kStripColumns, 2);
  Gdiplus::BitmapData data{};
  // If locking fails, the bitmap keeps its previous picture.
  if (stripImage->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return;
  for (int row = 0; row < 2; ++row) {
    // Stride is in bytes, so the row offset is added to a byte pointer before the cast.
    auto* line = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data.Scan0) + row * data.Stride);
    std::copy(columns.begin(), columns.end(), line);
  }
  stripImage->UnlockBits(&data);
}

LRESULT CALLBACK CCaptureWindow::StripProc(HWND strip, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR data) {
  auto* dialog = reinterpret_cast<CCaptureWindow*>(data);
  switch (message) {
    case WM_ERASEBKGND:
      return dialog->OnStripErase(strip, reinterpret_cast<HDC>(wParam));
    case WM_LBUTTONDOWN:
      dialog->OnStripClick(strip, lParam);
      return 0;
    // The subclass is removed during the last message the strip receives.
    case WM_NCDESTROY:
      RemoveWindowSubclass(strip, &CCaptureWindow::StripProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(strip, message, wParam, lParam);
}

LRESULT CCaptureWindow::OnStripErase(HWND strip, HDC dc) {
  RECT client{};
  GetClientRect(strip, &client);
  {
    Gdiplus::Graphics graphics(dc);
    // The strip is cleared to black, then the bitmap is scaled over it without smoothing, so each
    // colour column stays sharp-edged.
    graphics.Clear(Gdiplus::Color(kStripBlack));
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    std::lock_guard<std::mutex> lock(stripLock_);
    graphics.DrawImage(stripImage.get(), Gdiplus::Rect(0, 0, client.right + 2, client.bottom * 2));
  }
  // The whole strip is drawn during erase, so validating it leaves nothing for a later paint to
  // draw over.
  ValidateRect(strip, nullptr);
  return TRUE;
}

void CCaptureWindow::OnStripClick(HWND strip, LPARAM lParam) {
  // Clicks are ignored while a worker runs or when no packets have been read.
  if (WorkerRunning() || Device().ImagePacketCount() == 0) return;
  RECT client{};
  GetClientRect(strip, &client);
  const uint32_t x = LOWORD(lParam);
  // Maps the click's client x across the strip's width to a packet index.
  const int32_t packet = StripPacketAt(x, client.right);
  TraceLog << "XPos: " << x << std::endl;
  const int32_t set = Device().SetOfPacket(packet);
  // A packet outside every set gives -1 and keeps the previous selection. The controls below are
  // still enabled if that selection is valid.
  if (set != -1) selectedSet = set;
  if (ValidSet()) {
    for (int id : {IDC_DL_SAVE_SELECTED, IDC_DL_SAVE_COMMENT, IDC_DL_COMMENT}) EnableControl(id, true);
    ShowCommentOf(selectedSet);
    // What tells one flight of a full memory from the next.
    if (set != -1) AppendStatus(SetSummaryLine(set, SummariseSet(Device(), set)));
  }
  RedrawStripImage();
  InvalidateRect(strip, nullptr, TRUE);
}

bool CCaptureWindow::ValidSet() const {
  const int32_t set = selectedSet;
  // With no sets the count is 0, so every selection, -1 included, is invalid.
  return set >= 0 && set < Device().CountDataSets();
}

void CCaptureWindow::ShowCommentOf(int32_t set) {
  std::string comment;
  // When the set has no comment, the box keeps whatever text it already shows.
  if (Device().CommentOf(set, comment)) SetDlgItemTextA(hwnd, IDC_DL_COMMENT, comment.c_str());
}

void CCaptureWindow::InvalidateStrip() { InvalidateRect(GetDlgItem(hwnd, IDC_DL_STRIP), nullptr, TRUE); }
