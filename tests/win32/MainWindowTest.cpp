// Start-up and the main window, driven in-process with the message boxes and
// file dialogs answered by the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/DialogWindow.h"
#include "app/MainWindow.h"
#include "device/Altimeter.h"
#include "resources/resource.h"
#include "tests/TestSupport.h"
#include "tests/win32/WaitBound.h"

namespace {

std::wstring Fixture(const char* name) { return FixturePath(name).wstring(); }

// One message box the program asked for, recorded by the message seam instead of being shown: the
// string resource id, the text loaded for it and the MB_ style flags, so tests can check which
// message appeared and how.
struct Asked {
  UINT id;
  std::wstring text;
  UINT style;
};

// Each test starts the program in-process and sets answer or chosen before sending the command
// that would ask, since the seams below reply from those fields at the moment of asking.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Altimeter() returns the same object in every test, so packets and flight data left by an
    // earlier test are cleared here; otherwise selectedSet and altitude checks could pass on stale
    // data.
    CAltimeter& altimeter = Altimeter();
    altimeter.packets.clear();
    altimeter.flight = FlightData();
    // Every message box must be owned by the main window; the seam returns answer, so IDYES
    // confirms a close and IDNO refuses it.
    SetMessageSeam([this](HWND owner, UINT id, const std::wstring& text, UINT style) {
      EXPECT_EQ(owner, MainWindowHandle());
      asked.push_back({id, text, style});
      return answer;
    });
    // Records the dialog title (empty if none) and flags; an empty chosen acts as Cancel,
    // otherwise chosen is copied into the caller's file buffer as the picked path.
    SetFileDialogSeam([this](OPENFILENAMEW& request, bool save) {
      requests.push_back(request.lpstrTitle ? request.lpstrTitle : L"");
      requestFlags.push_back(request.Flags);
      (void)save;
      if (chosen.empty()) return false;
      wcsncpy(request.lpstrFile, chosen.c_str(), request.nMaxFile - 1);
      return true;
    });
  }
  void TearDown() override {
    SetMessageSeam(nullptr);
    SetFileDialogSeam(nullptr);
    // A quit left by a closed main window must not end later tests' dialogs.
    MSG message;
    // Removes only WM_QUIT messages from this thread's queue; anything else already queued stays.
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  ScratchDir dir;
  std::vector<Asked> asked;
  std::vector<std::wstring> requests;
  std::vector<DWORD> requestFlags;
  // Path the file dialog seam hands back; empty means the user cancelled.
  std::wstring chosen;
  // Reply to every message box; IDYES by default so a close is confirmed unless a test says
  // otherwise.
  int answer = IDYES;
};

TEST_F(MainWindow, StartsOnAFileQuotedOrNotAndShowsSetZero) {
  const std::wstring path = Fixture("small-flight.ulk");
  // The same fixture is started once quoted and once bare; both forms must load set zero.
  for (const std::wstring& commandLine : {L"\"" + path + L"\"", path}) {
    SCOPED_TRACE(std::string(commandLine.begin(), commandLine.end()));
    // Reset before each start so the second run's selectedSet and altitude checks see only what
    // that start loaded.
    Altimeter().flight = FlightData();
    TraceCapture trace;
    CProgram program(GetModuleHandleW(nullptr));
    ASSERT_TRUE(program.Start(commandLine));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(trace.Has("Loaded data set."));
    // The trace opens with the banner and a blank line, ahead of the load message.
    EXPECT_EQ(trace.Lines().at(0), "- ULK USB -");
    EXPECT_EQ(trace.Lines().at(1), "");
    HWND window = MainWindowHandle();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsZoomed(window));
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"ULK USB 4.00");
    EXPECT_EQ(Altimeter().flight.selectedSet, 0);
    EXPECT_FALSE(Altimeter().flight.altitudeMsl.empty());
    RECT client;
    GetClientRect(window, &client);
    // The plot frame equals the client rectangle, so the plot covers the whole maximised window.
    EXPECT_EQ(Altimeter().plotFrame.width, client.right);
    EXPECT_EQ(Altimeter().plotFrame.height, client.bottom);

    // Closing, confirmed, ends the loop.
    answer = IDYES;
    // Posted rather than sent, so the close is handled inside program.Run's loop; the confirmed
    // close destroys the window and the loop ends.
    PostMessageW(window, WM_CLOSE, 0, 0);
    {
      // The bound is given a description and an action that destroys the window, so a loop that
      // fails to end within kRunBoundMs is forced out rather than hanging the test.
      WaitBound bound([] { return std::string("the main window's message loop"); }, kRunBoundMs,
                      [window] { DestroyWindow(window); }, window);
      program.Run();
    }
    EXPECT_FALSE(IsWindow(window));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].id, static_cast<UINT>(IDS_ARE_YOU_SURE));
    EXPECT_EQ(asked[0].text, L"Are you sure?");
    EXPECT_EQ(asked[0].style, static_cast<UINT>(MB_YESNO | MB_ICONWARNING));
    // Cleared because the next command line's start expects no messages at all.
    asked.clear();
  }
}

TEST_F(MainWindow, ADamagedFileShowsMessage109AndEnds) {
  const std::wstring path = dir.WidePath("ulk-damaged.ulk");
  WriteFileBytes(path, "not a data set file at all");
  CProgram program(GetModuleHandleW(nullptr));
  // Start returns false on an unreadable file after one load-failed error box.
  EXPECT_FALSE(program.Start(L"\"" + path + L"\""));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].id, static_cast<UINT>(IDS_LOAD_FAILED));
  EXPECT_EQ(asked[0].text, L"Could not load file. Make sure the file is valid and not locked.");
  EXPECT_EQ(asked[0].style, static_cast<UINT>(MB_ICONERROR));
}

// Close and File Exit both ask; with IDNO the window survives each, with IDYES Exit destroys it
// before SendMessageW returns, giving three asks in all.
TEST_F(MainWindow, NoToAreYouSureKeepsTheProgramAndExitAsksToo) {
  CProgram program(GetModuleHandleW(nullptr));
  ASSERT_TRUE(program.Start(L""));
  HWND window = MainWindowHandle();
  answer = IDNO;
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window));
  SendMessageW(window, WM_COMMAND, ID_FILE_EXIT, 0);
  EXPECT_TRUE(IsWindow(window));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].id, static_cast<UINT>(IDS_ARE_YOU_SURE));
  answer = IDYES;
  SendMessageW(window, WM_COMMAND, ID_FILE_EXIT, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(asked.size(), 3u);
}

TEST_F(MainWindow, ExportsNeedADataSetAndWriteTheChosenFile) {
  CProgram program(GetModuleHandleW(nullptr));
  ASSERT_TRUE(program.Start(L""));
  HWND window = MainWindowHandle();
  chosen = dir.WidePath("ulk-export.csv");
  SendMessageW(window, WM_COMMAND, ID_FILE_EXPORT_CSV, 0);
  SendMessageW(window, WM_COMMAND, ID_FILE_EXPORT_XML, 0);
  // Without a loaded data set neither export opens a dialog or shows a message.
  EXPECT_TRUE(requests.empty());  // no data set: nothing at all
  EXPECT_TRUE(asked.empty());

  ASSERT_TRUE(LoadAndShowDataSet(Fixture("small-flight.ulk")));
  SendMessageW(window, WM_COMMAND, ID_FILE_EXPORT_CSV, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], L"Export to CSV");
  EXPECT_EQ(requestFlags[0], static_cast<DWORD>(OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY));
  // The exported file must match the stored CSV fixture byte for byte.
  EXPECT_EQ(ReadFileBytes(chosen), ReadFileBytes(Fixture("small-flight.csv")));

  // A target that cannot be written: message 104.
  chosen = dir.WidePath("no-such-directory\\ulk-export.xml");
  // The directory does not exist, so the write fails after the dialog returns and the save-failed
  // message is shown.
  SendMessageW(window, WM_COMMAND, ID_FILE_EXPORT_XML, 0);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], L"Export to XML");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].id, static_cast<UINT>(IDS_SAVE_FAILED));

  // Cancelling the dialog does nothing.
  chosen.clear();
  // An empty chosen makes the seam return false: the dialog is requested, yet nothing is written
  // and nothing asked.
  SendMessageW(window, WM_COMMAND, ID_FILE_EXPORT_CSV, 0);
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(MainWindow, OpenLoadsTheChosenFileOrSaysItCannot) {
  CProgram program(GetModuleHandleW(nullptr));
  ASSERT_TRUE(program.Start(L""));
  HWND window = MainWindowHandle();
  chosen = Fixture("small-flight.ulk");
  SendMessageW(window, WM_COMMAND, ID_FILE_OPEN, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], L"Load data set");
  EXPECT_EQ(requestFlags[0], static_cast<DWORD>(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Altimeter().flight.selectedSet, 0);
  EXPECT_FALSE(Altimeter().flight.altitudeMsl.empty());

  // The seam ignores the must-exist flags, so a missing path reaches the loader and fails there
  // with the load-failed message.
  chosen = dir.WidePath("ulk-missing.ulk");
  SendMessageW(window, WM_COMMAND, ID_FILE_OPEN, 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].id, static_cast<UINT>(IDS_LOAD_FAILED));
}

TEST_F(MainWindow, ADownloadLeavingNoSetSelectedShowsSetZero) {
  CProgram program(GetModuleHandleW(nullptr));
  ASSERT_TRUE(program.Start(L""));
  ASSERT_TRUE(Altimeter().LoadDataSet(Fixture("small-flight.ulk")));
  TraceCapture trace;
  // A download reporting set -1 is logged as given and then shown as set zero.
  ShowDownloadedSet(-1);
  EXPECT_TRUE(trace.Has("Selected Set: -1"));
  EXPECT_EQ(Altimeter().flight.selectedSet, 0);
  EXPECT_FALSE(Altimeter().flight.altitudeMsl.empty());
}

TEST_F(MainWindow, TheWindowCannotBeMadeSmallerThan420By320) {
  CProgram program(GetModuleHandleW(nullptr));
  ASSERT_TRUE(program.Start(L""));
  MINMAXINFO info{};
  // Sent directly with a zeroed MINMAXINFO so only the window's own handler can set the minimum
  // track size.
  SendMessageW(MainWindowHandle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 420);
  EXPECT_EQ(info.ptMinTrackSize.y, 320);
}

}  // namespace
