// Start-up, the main window procedure, the message loop and the menu commands.
#include "app/MainWindow.h"

#include <commctrl.h>
#include <gdiplus.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <vector>

#include "app/CommandLine.h"
#include "framework/DialogWindow.h"
#include "framework/FileDialog.h"
#include "app/MainWindowSurfaces.h"
#include "base/ProgramInfo.h"
#include "device/Altimeter.h"
#include "base/TraceLog.h"
#include "dialogs/UpdateWindow.h"
#include "dialogs/CaptureWindow.h"
#include "resources/resource.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/AnalysisWindow.h"
#include "dialogs/ChipLoadWindow.h"
#include "dialogs/ControlOptionsWindow.h"
#include "hostchoice/HostChoice.h"
#include "base/Utf8.h"
#include "flightdata/SimulationCsv.h"
#include "flightdata/DataSetFile.h"
#include "framework/ValueBox.h"

namespace {

// The smallest frame, in pixels, that the user can drag the window to; WM_GETMINMAXINFO hands it
// to Windows.
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 320;

// Set by OnCreate while CreateWindowExW is still running, and again by Start. It is cleared on
// this window's WM_DESTROY and by ~CProgram, so MainWindowHandle and Run see null once the window
// is gone.
HWND g_mainWindow = nullptr;
// What the flight shown holds: a simulation has no battery.
FlightRecorded g_shownRecorded;
// The memory image a simulation made, to tell whether a download replaced it.
std::vector<CFlashPacket> g_simulationImage;

// Equal only when both hold the same number of packets and each pair has the same bytes; two empty
// images count as equal.
bool SameImage(const std::vector<CFlashPacket>& a, const std::vector<CFlashPacket>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ToBytes() != b[i].ToBytes()) return false;
  return true;
}

// One buffer per command, each emptied before its dialog is shown.
wchar_t g_openFileName[kFileNameLength];
wchar_t g_csvFileName[kFileNameLength];
wchar_t g_xmlFileName[kFileNameLength];

// Holds what differs between the CSV and the XML export. write is called on the program's one
// altimeter with the selected set and the chosen path, and answers false when the file was not
// written.
struct ExportKind {
  const wchar_t* filter;  // name and pattern, double-terminated
  const wchar_t* title;
  const wchar_t* extension;
  // The buffer the save dialog fills, kFileNameLength characters long; it outlives the call.
  wchar_t* fileName;
  bool (CAltimeter::*write)(int32_t set, const std::wstring& path);
};

// Does nothing while no flight is loaded or when the dialog is cancelled. Otherwise the dialog
// first asks before overwriting and adds the extension to a name typed without one, and then the
// selected set is written.
void Export(HWND owner, const ExportKind& kind) {
  CAltimeter& altimeter = Altimeter();
  if (altimeter.flight.altitudeMsl.empty()) return;
  kind.fileName[0] = L'\0';
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = kind.filter;
  request.lpstrFile = kind.fileName;
  request.nMaxFile = kFileNameLength;
  request.lpstrTitle = kind.title;
  request.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  request.lpstrDefExt = kind.extension;
  if (!ShowFileDialog(request, true)) return;
  // Keeps the path terminated even when the dialog filled the whole buffer.
  kind.fileName[kFileNameLength - 1] = L'\0';
  const int32_t set = altimeter.flight.selectedSet;
  TraceLog << "Current Set: " << set << std::endl;
  if (!(altimeter.*kind.write)(set, kind.fileName)) ShowMessage(owner, IDS_SAVE_FAILED, MB_ICONERROR);
}

// After a size change: the surfaces at the new client size, and the plot again.
void ResizeHandling(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  // The old surfaces go first, so a failed rebuild leaves none rather than ones of the wrong size.
  ReleaseSurfaces();
  if (client.right == 0 || client.bottom == 0) return;  // no surfaces until the next resize
  SetPlotSize(window, client.right, client.bottom);
  // When the surfaces could not be made, no redraw is requested.
  if (!CreateSurfaces(window, true)) return;
  RequestRedraw(Altimeter());
}

// Runs inside CreateWindowExW before that call returns, so the handle is known from here on. The
// result of CreateSurfaces is ignored and nothing is drawn yet. Returning 0 lets creation go on.
LRESULT OnCreate(HWND window) {
  g_mainWindow = window;
  RECT client{};
  GetClientRect(window, &client);
  ReleaseSurfaces();
  SetPlotSize(window, client.right, client.bottom);
  CreateSurfaces(window, false);
  return 0;
}

// Only the low word of wParam, the command id, is looked at. Each dialog is built on the shared
// altimeter and run against this window.
LRESULT OnCommand(HWND window, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case ID_FILE_OPEN:
      OpenDataSet(window);
      break;
    case ID_FILE_EXPORT_CSV:
      ExportCsv(window);
      break;
    case ID_FILE_EXPORT_XML:
      ExportXml(window);
      break;
    case ID_FILE_EXIT:
      // Goes through WM_CLOSE, so Exit asks the same confirmation as the close box.
      SendMessageW(window, WM_CLOSE, 0, 0);
      break;
    case ID_TOOLS_DEVICE_SETTINGS: {
      CChipLoadWindow chipLoad(Altimeter());
      RunDialog(chipLoad, window);
      break;
    }
    case ID_TOOLS_UPDATE_FIRMWARE: {
      CUpdateWindow update(Altimeter());
      RunDialog(update, window);
      break;
    }
    case ID_TOOLS_CONTROL_DEVICE: {
      CControlOptionsWindow control(Altimeter());
      RunDialog(control, window);
      break;
    }
    case ID_TOOLS_DOWNLOAD_DATA: {
      int32_t selectedSet;
      {
        CCaptureWindow capture(Altimeter());
        RunDialog(capture, window);
        selectedSet = capture.selectedSet;
      }
      ShowDownloadedSet(selectedSet);
      break;
    }
    case ID_TOOLS_FLIGHT_ANALYSIS: {
      // Repeats the test that greys the menu item, for a command that arrives without the menu
      // being opened.
      if (Altimeter().flight.altitudeMsl.empty()) break;
      CAnalysisWindow analysis(Altimeter(), g_shownRecorded);
      RunDialog(analysis, window);
      break;
    }
    case ID_HELP_ABOUT: {
      CAboutWindow about(Altimeter());
      RunDialog(about, window);
      break;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace

HWND MainWindowHandle() { return g_mainWindow; }

// On failure nothing changes and the caller tells the user. On success the recorded flags are
// reset and the simulation image is dropped, so a later download is never taken for the
// simulation. Set 0 is then shown.
bool LoadAndShowDataSet(const std::wstring& path) {
  CAltimeter& altimeter = Altimeter();
  if (!altimeter.LoadDataSet(path)) return false;
  g_shownRecorded = {};
  g_simulationImage.clear();
  TraceLog << "Loaded data set." << std::endl;
  altimeter.SelectPlotSet(0);
  RequestRedraw(altimeter);
  return true;
}

void ShowDownloadedSet(int32_t selectedSet) {
  TraceLog << "Selected Set: " << selectedSet << std::endl;
  CAltimeter& altimeter = Altimeter();
  // The dialog's -1, meaning none, shows set 0. The recorded flags stay as the simulation set them
  // while the packets still equal its image; when a download replaced the packets, the flags are
  // reset.
  altimeter.SelectPlotSet(selectedSet == -1 ? 0 : selectedSet);
  // What was downloaded was recorded by the device, whatever was shown before.
  if (!SameImage(altimeter.packets, g_simulationImage)) g_shownRecorded = {};
  RequestRedraw(altimeter);
}

// Reads the file once with no ground, to propose one. It reads again only when the user changes
// the proposal. Cancelling the question or any failed read returns false, and the shown flight
// stays as it was.
bool LoadAndShowSimulation(HWND owner, const std::wstring& path) {
  // Read once without a ground to propose the one ulktool would take.
  Simulation simulation;
  std::string error;
  if (!ReadSimulationFile(FilePath(path), std::nullopt, simulation, error)) {
    ShowMessage(owner, IDS_LOAD_FAILED, MB_ICONERROR, FromUtf8(error));
    return false;
  }
  // The proposal carries one decimal: 312.47 is offered as "312.5".
  wchar_t proposal[32];
  std::swprintf(proposal, 32, L"%.1f", simulation.groundMsl);
  std::wstring typed = proposal;
  // Asks again, keeping what was typed, until the text is a valid ground or the question is
  // cancelled.
  for (;;) {
    if (!AskValue(owner, L"Ground Altitude",
                  L"The launch site's altitude above sea level in meters (the proposal keeps every altitude of the "
                  L"simulation at or above it):",
                  typed))
      return false;
    wchar_t* end = nullptr;
    const double ground = std::wcstod(typed.c_str(), &end);
    // The whole text must be one finite number strictly between -1000 and 10000. "12.5m" stops at
    // 'm', and "" is refused; both get the message below and another try.
    if (!typed.empty() && *end == L'\0' && std::isfinite(ground) && ground > -1000 && ground < 10000) {
      // The proposal as it stands is the ground read already, unrounded.
      if (typed != proposal && !ReadSimulationFile(FilePath(path), ground, simulation, error)) {
        ShowMessage(owner, IDS_LOAD_FAILED, MB_ICONERROR, FromUtf8(error));
        return false;
      }
      break;
    }
    ShowMessageText(owner, L"\"" + typed + L"\" is not an altitude in meters between -1000 and 10000.", MB_ICONERROR);
  }
  CAltimeter& altimeter = Altimeter();
  // The simulation, built as a data set, replaces whatever flight was shown.
  altimeter.AdoptDataSet(SimulationAsDataSet(simulation));
  // The first flag is false for a simulation; the second follows whether the file had
  // temperatures.
  g_shownRecorded = {false, simulation.hasTemperature};
  // Kept so that ShowDownloadedSet can tell whether a download replaced these packets.
  g_simulationImage = altimeter.packets;
  TraceLog << "Loaded simulation." << std::endl;
  altimeter.SelectPlotSet(0);
  RequestRedraw(altimeter);
  return true;
}

// Offers both kinds of file. Which loader runs is decided by the file's name, not by the filter
// entry picked.
void OpenDataSet(HWND owner) {
  g_openFileName[0] = L'\0';
  OPENFILENAMEW request{};
  // The short form: the dialog then has no places bar.
  request.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  request.hwndOwner = owner;
  request.lpstrFilter = L"ULK USB Data\0*.ulk\0OpenRocket simulation (*.csv)\0*.csv\0";
  request.lpstrFile = g_openFileName;
  request.nMaxFile = kFileNameLength;
  request.lpstrTitle = L"Load data set";
  request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  // A cancelled dialog leaves everything as it was.
  if (!ShowFileDialog(request, false)) return;
  g_openFileName[kFileNameLength - 1] = L'\0';
  const std::wstring path = g_openFileName;
  // The simulation path reports its own failures, so no second message is shown here.
  if (IsSimulationName(ToUtf8(path))) {
    LoadAndShowSimulation(owner, path);
    return;
  }
  if (!LoadAndShowDataSet(path)) ShowMessage(owner, IDS_LOAD_FAILED, MB_ICONERROR);
}

void ExportCsv(HWND owner) {
  // Both exports go through Export and differ only in these fields; each keeps its own name
  // buffer.
  Export(owner, {L"Excel CSV\0*.csv\0", L"Export to CSV", L"csv", g_csvFileName, &CAltimeter::WriteCsv});
}

void ExportXml(HWND owner) {
  Export(owner, {L"XML\0*.xml\0", L"Export to XML", L"xml", g_xmlFileName, &CAltimeter::WriteXml});
}

// Every message ends in DefWindowProcW, except WM_CREATE, WM_DESTROY and a refused close, which
// return 0 at once. An accepted close lets DefWindowProcW destroy the window. Its WM_DESTROY then
// releases the surfaces and posts the quit message that ends MessageLoop.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_DESTROY:
      ReleaseSurfaces();
      if (g_mainWindow == window) g_mainWindow = nullptr;
      PostQuitMessage(0);
      return 0;
    // Only a maximize rebuilds the surfaces at once. Any other size change only repaints, and the
    // rebuild comes with WM_EXITSIZEMOVE or a frame change.
    case WM_SIZE:
      if (wParam == SIZE_MAXIMIZED)
        ResizeHandling(window);
      else
        InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_PAINT: {
      RECT client{};
      GetClientRect(window, &client);
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint validate the update region, and the plot is presented at the
      // current client size.
      BeginPaint(window, &paint);
      PresentPlotIfFree(client.right, client.bottom);
      EndPaint(window, &paint);
      ValidateRect(window, nullptr);
      break;
    }
    case WM_CLOSE:
      // Returning 0 on No keeps the window open; Yes falls through to DefWindowProcW, which
      // destroys it.
      if (ShowMessage(window, IDS_ARE_YOU_SURE, MB_YESNO | MB_ICONWARNING) == IDNO) return 0;
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {kMinimumWidth, kMinimumHeight};
      break;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
      // The position is checked for null before its flags are read.
      if (position && (position->flags & SWP_FRAMECHANGED)) ResizeHandling(window);
      break;
    }
    case WM_EXITSIZEMOVE:
      ResizeHandling(window);
      break;
    case WM_COMMAND:
      OnCommand(window, wParam);
      break;
    case WM_INITMENUPOPUP:
      // The analysis needs a flight to analyse.
      EnableMenuItem(reinterpret_cast<HMENU>(wParam), ID_TOOLS_FLIGHT_ANALYSIS,
                     MF_BYCOMMAND | (Altimeter().flight.altitudeMsl.empty() ? MF_GRAYED : MF_ENABLED));
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Stops at a GetMessageW result of 0 or -1, or at a WM_QUIT, which is never dispatched; that last
// result is what Run answers.
int MessageLoop(HWND mainWindow) {
  MSG message{};
  int result;
  while ((result = GetMessageW(&message, mainWindow, 0, 0)) != 0 && result != -1 && message.message != WM_QUIT) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return result;
}

// Passes the variable, or an empty name when it is unset, to MakeHidHost. When that gives no host,
// its error is traced and the platform HID host is installed instead.
void InstallDeviceHostFromEnvironment() {
  const char* device = std::getenv("ULKUSB_DEVICE");
  std::string error;
  std::shared_ptr<HidHost> host = MakeHidHost(device ? device : "", error);
  if (!host) {
    TraceLog << "ULKUSB_DEVICE: " << error << "; using the real HID" << std::endl;
    host = MakePlatformHidHost();
  }
  InstallHidHost(host);
}

CProgram::CProgram(HINSTANCE instance) : instance_(instance) {}

// The window goes before its class, because a class cannot be unregistered while a window of it
// exists. Destroying the window sends WM_DESTROY, which releases the surfaces. A zero token means
// GDI+ never started.
CProgram::~CProgram() {
  if (g_mainWindow && IsWindow(g_mainWindow)) DestroyWindow(g_mainWindow);
  g_mainWindow = nullptr;
  if (classRegistered_) UnregisterClassW(L"AltInterface", instance_);
  if (gdiplusToken_) Gdiplus::GdiplusShutdown(gdiplusToken_);
}

bool CProgram::Start(const std::wstring& commandLine) {
  const std::wstring path = DataSetPathFromCommandLine(commandLine);
  InitCommonControls();
  TraceLog << "- ULK USB -" << std::endl << std::endl;
  RegisterDialogClass(instance_);

  Gdiplus::GdiplusStartupInput gdiplus;
  // A failed start leaves the token at 0, so the destructor skips the shutdown.
  if (Gdiplus::GdiplusStartup(&gdiplusToken_, &gdiplus, nullptr) != Gdiplus::Ok) gdiplusToken_ = 0;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_CLASSDC;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance_;
  windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(65535));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = L"AltInterface";
  windowClass.hIconSm = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_PROGRAM));
  // Remembered so that the destructor unregisters only a class this run registered.
  classRegistered_ = RegisterClassExW(&windowClass) != 0;

  HMENU menu = LoadMenuW(instance_, MAKEINTRESOURCEW(IDR_MAIN_MENU));
  HWND window = CreateWindowExW(0, L"AltInterface", kProgramTitle, WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, instance_, nullptr);
  // The menu belongs to the window only once the window exists; without a window the menu is
  // destroyed here.
  if (!window) {
    if (menu) DestroyMenu(menu);
    return false;
  }
  g_mainWindow = window;
  HDC dc = GetDC(window);
  PlotSize size = CurrentPlotSize();
  // Paints the window black at the plot's size before it appears maximized.
  BitBlt(dc, 0, 0, size.width, size.height, nullptr, 0, 0, BLACKNESS);
  ReleaseDC(window, dc);
  ShowWindow(window, SW_MAXIMIZE);

  // A file named on the command line that fails to load ends the run after the message. The window
  // stays until ~CProgram destroys it.
  if (!path.empty() && !LoadAndShowDataSet(path)) {
    ShowMessage(window, IDS_LOAD_FAILED, MB_ICONERROR);
    return false;
  }
  return true;
}

int CProgram::Run() { return MessageLoop(g_mainWindow); }

// Reads the narrow command line in the ANSI code page. The first call measures it, terminator
// included, and the second converts it; a null or empty line gives an empty wide one.
int RunProgram(HINSTANCE instance, const char* commandLine) {
  std::wstring wide;
  if (commandLine && *commandLine) {
    int length = MultiByteToWideChar(CP_ACP, 0, commandLine, -1, nullptr, 0);
    if (length > 0) {
      std::vector<wchar_t> buffer(static_cast<size_t>(length));
      MultiByteToWideChar(CP_ACP, 0, commandLine, -1, buffer.data(), length);
      wide.assign(buffer.data());
    }
  }
  // The device host is installed before the window exists. The run answers 0 whether or not Start
  // succeeded.
  InstallDeviceHostFromEnvironment();
  CProgram program(instance);
  if (program.Start(wide)) program.Run();
  return 0;
}
