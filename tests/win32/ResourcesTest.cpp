// The resources compiled into this executable, as the program loads them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/MessageTexts.h"
#include "resources/resource.h"

namespace {

// The running test executable's own module, so every menu, string, icon, bitmap and dialog checked
// below must be compiled into this binary.
HINSTANCE Module() { return GetModuleHandleW(nullptr); }

// Reads an item's text by position into a 128-character buffer; a longer text comes back cut
// short, and a failed read leaves the zeroed buffer, giving an empty string.
std::wstring MenuText(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
  return text;
}

// One expected popup item, in the order the popup holds them.
struct MenuEntry {
  const wchar_t* text;  // nullptr = separator
  // Compared only for items that have text; a separator's id is never read.
  UINT id;
};

// Walks the menu bar and then each popup in order, so any added, removed or reordered entry fails
// here.
TEST(Resources, MainMenu) {
  HMENU menu = LoadMenuW(Module(), MAKEINTRESOURCEW(IDR_MAIN_MENU));
  ASSERT_NE(menu, nullptr);
  // Bar entries in order, each paired with its popup's items in order; the numbers are the command
  // ids each item must carry.
  const std::vector<std::pair<const wchar_t*, std::vector<MenuEntry>>> expected = {
      {L"File",
       {{L"Open...", 40004}, {nullptr, 0}, {L"Export CSV...", 40009}, {L"Export XML...", 40016}, {nullptr, 0},
        {L"Exit", 40002}}},
      {L"Tools",
       {{L"Download Data...", 40006}, {L"Flight Analysis...", 40020}, {L"Device Settings...", 40007}, {L"Control Device...", 40014}, {nullptr, 0},
        {L"Update Firmware...", 40011}}},
      {L"Help", {{L"About...", 40010}}},
  };
  // Asserted rather than expected: the loop below indexes expected by the bar's positions, and a
  // count mismatch would take it out of range.
  ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(expected.size()));
  for (UINT p = 0; p < expected.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(MenuText(menu, p), expected[p].first);
    HMENU popup = GetSubMenu(menu, static_cast<int>(p));
    ASSERT_NE(popup, nullptr);
    const std::vector<MenuEntry>& items = expected[p].second;
    // The same guard for each popup, before items[i] is read by position.
    ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(items.size()));
    for (UINT i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(i);
      MENUITEMINFOW info = {};
      info.cbSize = sizeof info;
      // Only the type and the id are requested; the text is read separately through MenuText.
      info.fMask = MIIM_FTYPE | MIIM_ID;
      ASSERT_TRUE(GetMenuItemInfoW(popup, i, TRUE, &info));
      // A separator is checked only for its type bit and then skipped.
      if (!items[i].text) {
        EXPECT_TRUE(info.fType & MFT_SEPARATOR);
        continue;
      }
      EXPECT_FALSE(info.fType & MFT_SEPARATOR);
      EXPECT_EQ(info.wID, items[i].id);
      EXPECT_EQ(MenuText(popup, i), items[i].text);
    }
  }
  // The loaded menu belongs to no window, so it is destroyed here; a failed assertion above
  // returns early and skips this.
  DestroyMenu(menu);
}

// Each id is loaded and compared in full, so a change to any of these texts, spelling included,
// fails the test.
TEST(Resources, StringTable) {
  const std::pair<UINT, const wchar_t*> strings[] = {
      {103, L"Data set/s saved succesfully."},
      {104, L"Error saving file. Make sure that it is not write protected or locked, and that the disk has enough "
            L"space."},
      {106, L"Failed to save the CSV file. Make sure that it is not write protected or locked, and that the disk has "
            L"enough space."},
      {107, L"Are you sure?"},
      {109, L"Could not load file. Make sure the file is valid and not locked."},
      {110, L"Please enter your aproximate MSL altitude and try again."},
      // Questions now, asked before the clearing question: they can stop the write.
      {111, L"The inhibit setting is very large. Please make sure that it is the correct setting.\r\nWrite the "
            L"settings anyway?"},
      {112, L"One or both of the ejection lines are disabled. Make sure this is correct.\r\nWrite the settings "
            L"anyway?"},
      {113, L"You may now connect the battery to the device if you want a real time launch. Click OK when connected "
            L"or ignore."},
      {114, L"Updating firmware is a delicate process.\r\nCanceling may cause your device to fail."},
      {115, L"Imperial units only apply to the beep-out of the final altitude. Everywhere else, metric units are "
            L"used."},
      {116, L"Writing settings will clear all flight data.\r\nAre you sure you want to continue?"},
      {117, L"The altitude entered is out of range. Please enter a value from 0 to 15500 meters."},
      {118, L"The minimum voltage entered is not in range."},
  };
  for (const auto& [id, text] : strings) {
    wchar_t loaded[256] = {};
    // LoadStringW returns the number of characters copied; zero means the table has no entry for
    // the id.
    EXPECT_GT(LoadStringW(Module(), id, loaded, 256), 0) << id;
    EXPECT_STREQ(loaded, text) << id;
  }
  wchar_t none[8] = {};
  // 105 must have no entry: a zero count shows the table keeps that gap.
  EXPECT_EQ(LoadStringW(Module(), 105, none, 8), 0);
  // The texts the portable code shows without the string table are the table's own.
  for (UINT id = 100; id < 140; ++id) {
    wchar_t loaded[256] = {};
    // The result is not checked here: an absent id leaves loaded empty, and that empty text is the
    // expected value.
    LoadStringW(Module(), id, loaded, 256);
    EXPECT_EQ(MessageText(id), loaded) << id;
  }
}

// Width and height of a loaded icon. A colour icon gives them from its colour bitmap; a monochrome
// one has only a mask bitmap holding two masks stacked, so its height is halved, e.g. a 32 by 64
// mask gives 32 by 32. A failed lookup returns 0 by 0.
SIZE IconSize(HICON icon) {
  ICONINFO info = {};
  SIZE size = {0, 0};
  if (!GetIconInfo(icon, &info)) return size;
  BITMAP bitmap = {};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  size = {bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
  // GetIconInfo hands back bitmaps that the caller must delete, whether or not the size was read.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return size;
}

// Each of the three icons at 16, 32 and CONNECTION_ICON_SIZE; the loaded handle's bitmaps must
// come out square at exactly the requested side.
TEST(Resources, IconsAtTheSizesTheProgramAsksFor) {
  for (int id : {IDI_PROGRAM, IDI_NOT_CONNECTED, IDI_CONNECTED}) {
    for (int side : {16, 32, CONNECTION_ICON_SIZE}) {
      SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(side));
      // Loaded without LR_SHARED, so the handle is this test's own and must be destroyed below.
      auto icon = static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(id), IMAGE_ICON, side, side, 0));
      ASSERT_NE(icon, nullptr);
      SIZE size = IconSize(icon);
      EXPECT_EQ(size.cx, side);
      EXPECT_EQ(size.cy, side);
      DestroyIcon(icon);
    }
  }
}

// Checks the banner's pixel size and that its four corners have the light blue ground colour.
TEST(Resources, BannerOnALightBlueGround) {
  auto bitmap = static_cast<HBITMAP>(
      LoadImageW(Module(), MAKEINTRESOURCEW(IDB_BANNER), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bitmap, nullptr);
  DIBSECTION dib = {};
  // GetObjectW fills and returns the full DIBSECTION size only for a DIB section; a
  // device-dependent bitmap would report a smaller size.
  ASSERT_EQ(GetObjectW(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
  EXPECT_EQ(dib.dsBm.bmWidth, 386);
  EXPECT_EQ(dib.dsBm.bmHeight, 109);
  // Asserted because the corner reads below assume 3 bytes per pixel.
  ASSERT_EQ(dib.dsBm.bmBitsPixel, 24);
  // Corners are ground: blue well above red, all of it light.
  const auto* bits = static_cast<const unsigned char*>(dib.dsBm.bmBits);
  for (int row : {0, 108}) {
    for (int column : {0, 385}) {
      // A 24-bit row holds blue, green, red per pixel, padded to 4 bytes: 386 × 3 = 1158 bytes,
      // padded to bmWidthBytes 1160. Rows 0 and 108 are the two edge rows whichever way up the DIB
      // is stored.
      const unsigned char* bgr = bits + row * dib.dsBm.bmWidthBytes + column * 3;
      EXPECT_GE(bgr[0], 240);
      EXPECT_GE(bgr[1], 215);
      EXPECT_GE(bgr[2], 190);
      // Blue must beat red by more than 10, so a light grey with equal channels fails even though
      // it passes the three floors above.
      EXPECT_GT(bgr[0] - bgr[2], 10);
    }
  }
  DeleteObject(bitmap);
}

// The templates are expected to create windows of class "DialogClass" (checked below), so it is
// registered once per process; a second call finds it and returns early.
void RegisterDialogClassOnce() {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(Module(), L"DialogClass", &existing)) return;
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  // DefDlgProcW with DLGWINDOWEXTRA bytes per window is what a class used for dialogs needs for
  // the dialog manager's own storage.
  windowClass.lpfnWndProc = DefDlgProcW;
  windowClass.cbWndExtra = DLGWINDOWEXTRA;
  windowClass.hInstance = Module();
  windowClass.hIcon = LoadIconW(Module(), MAKEINTRESOURCEW(IDI_PROGRAM));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = L"DialogClass";
  // An assertion failing in this void helper returns only from the helper; the calling test goes
  // on.
  ASSERT_NE(RegisterClassExW(&windowClass), 0);
}

// Returns TRUE only for WM_INITDIALOG, letting the dialog manager set the default focus; every
// other message gets default handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Window texts longer than 255 characters come back cut short.
std::wstring WindowText(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// A control's style as its template gave it: the dialog manager turns an edit
// control's WS_BORDER into WS_EX_CLIENTEDGE.
DWORD TemplateStyle(HWND control) {
  DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  // Only edit controls are adjusted, and only by WS_BORDER; every other bit is returned as the
  // window holds it.
  if (ClassOf(control) == L"Edit" && (GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)) style |= WS_BORDER;
  return style;
}

// Kinds: P push button, R auto radio, C auto check box, G group box, N number
// field, E other edit, T label, I icon, B bitmap, L etched line, F black frame.
struct ControlCase {
  int id;
  char kind;
  // Null skips the text check, as for icons and bitmaps.
  const wchar_t* text;
  // The enabled state the control must have right after creation.
  bool enabled = true;
};

struct DialogCase {
  int id;
  const wchar_t* caption;
  int width, height;  // dialog units
  // Only the high 16 bits are compared with the created window.
  DWORD style;
  std::vector<ControlCase> controls;
};

// Checks a control's class and type bits for the kind letters listed above it; any letter not
// matched earlier falls to the Static branch and is expected as a black frame.
void ExpectKind(HWND control, char kind) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  const std::wstring cls = ClassOf(control);
  switch (kind) {
    case 'P': case 'R': case 'C': case 'G': {
      EXPECT_EQ(cls, L"Button");
      const DWORD type = kind == 'P' ? BS_PUSHBUTTON : kind == 'R' ? BS_AUTORADIOBUTTON
                         : kind == 'C' ? BS_AUTOCHECKBOX : BS_GROUPBOX;
      EXPECT_EQ(style & BS_TYPEMASK, type);
      break;
    }
    case 'N': case 'E':
      EXPECT_EQ(cls, L"Edit");
      // A number field needs ES_NUMBER set and any other edit needs it clear.
      EXPECT_EQ((style & ES_NUMBER) != 0, kind == 'N');
      break;
    default: {
      EXPECT_EQ(cls, L"Static");
      const DWORD type = kind == 'T' ? SS_LEFT : kind == 'I' ? SS_ICON : kind == 'B' ? SS_BITMAP
                         : kind == 'L' ? SS_ETCHEDHORZ : SS_BLACKFRAME;
      EXPECT_EQ(style & SS_TYPEMASK, type);
      if (kind == 'I') {
        // A nonzero handle means the template's icon was found and loaded when the control was
        // created.
        EXPECT_NE(SendMessageW(control, STM_GETICON, 0, 0), 0);
      }
      if (kind == 'B') {
        EXPECT_NE(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
      }
    }
  }
}

// Built once on first call and kept; each dialog's list must name every control that has an id
// other than IDC_STATIC.
const std::vector<DialogCase>& Dialogs() {
  static const std::vector<DialogCase> dialogs = {
      {IDD_PROGRAM_CHIP, L"Program Chip", 317, 324, 0x06CC0840,
       {{1008, 'G', L"Settings"}, {1025, 'G', L"Line A"}, {1013, 'R', L"Disabed"}, {1014, 'R', L"Time"},
        {1015, 'R', L"Altitude"}, {1016, 'R', L"Apogee"}, {1021, 'R', L"Altitude before apogee"},
        {1031, 'R', L"Peak climb velocity"}, {1009, 'E', L"", false}, {1011, 'E', L""}, {1027, 'E', L""},
        {1043, 'E', L""}, {1026, 'G', L"Line B"}, {1017, 'R', L"Disabed"}, {1018, 'R', L"Time"},
        {1019, 'R', L"Altitude"}, {1020, 'R', L"Apogee"}, {1022, 'R', L"Altitude before apogee"},
        {1032, 'R', L"Peak climb velocity"}, {1010, 'E', L"", false}, {1012, 'E', L""}, {1033, 'E', L""},
        {1044, 'E', L""}, {1024, 'G', L"General Settings"}, {1029, 'T', L"Mach Inhibit [s]"}, {1023, 'E', L""},
        {1028, 'R', L"Imperial"}, {1030, 'R', L"Metric"}, {1036, 'L', L""}, {1040, 'T', L"Apox. ground alt [m]"},
        {1039, 'N', L""}, {1035, 'P', L"Calibrate Device"}, {1038, 'L', L""}, {1042, 'T', L"Min battery [V]"},
        {1034, 'E', L""}, {1007, 'G', L"Status"}, {1003, 'E', L""}, {1041, 'I', nullptr},
        {1006, 'P', L"Read Settings"}, {1005, 'P', L"Write Settings", false}, {1037, 'P', L"Reset settings"},
        {1004, 'P', L"Close"}, {1045, 'P', L"Load from File..."}, {1046, 'P', L"Save to File..."}}},
      {IDD_DOWNLOAD_DATA, L"Download Data", 311, 244, 0x06CC0840,
       {{1009, 'G', L"Device Data"}, {1031, 'F', L""}, {1046, 'E', L""}, {1002, 'P', L"Save Selected"},
        {1008, 'P', L"Save Comment"}, {1011, 'P', L"Clear Device"}, {1005, 'G', L"Status"}, {1033, 'I', nullptr},
        {1003, 'E', L""}, {1032, 'C', L"Live Update"}, {1030, 'C', L"Generate Excel CSV"},
        {1006, 'P', L"Read Data"}, {1007, 'P', L"Save All"}, {1004, 'P', L"Select && Close"}}},
      {IDD_UPDATE_FIRMWARE, L"Update Firmware", 311, 125, 0x06CC0840,
       {{1007, 'G', L"Status"}, {1003, 'E', L""}, {1033, 'I', nullptr}, {1005, 'P', L"Update..."},
        {1004, 'P', L"Close"}}},
      {IDD_ABOUT, L"About", 237, 193, 0x06C808C0,
       {{1038, 'B', nullptr}, {1007, 'G', L"About"}, {1003, 'E', L""}, {1004, 'P', L"Close"}}},
      {IDD_CONTROL_OPTIONS, L"Control Options", 261, 195, 0x06CC0840,
       {{1008, 'G', L"Options"}, {1039, 'P', L"Emulate Launch..."}, {1040, 'P', L"Read Pressure"},
        {1041, 'P', L"Read Battery Voltage"}, {1042, 'P', L"Fire lines for 2 seconds"}, {1007, 'G', L"Status"},
        {1033, 'I', nullptr}, {1003, 'E', L""}, {1004, 'P', L"Close"}}},
  };
  return dialogs;
}

TEST(Resources, DialogTemplatesCreateWithEveryControl) {
  RegisterDialogClassOnce();
  for (const DialogCase& d : Dialogs()) {
    SCOPED_TRACE(d.id);
    // Created modeless without an owner and destroyed at the end of each pass; the last error is
    // printed if the template fails to load.
    HWND dialog = CreateDialogParamW(Module(), MAKEINTRESOURCEW(d.id), nullptr, PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr) << GetLastError();
    EXPECT_EQ(WindowText(dialog), d.caption);
    EXPECT_EQ(ClassOf(dialog), L"DialogClass");
    // The window keeps the template's window style bits (the DS_ bits are the template's own).
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)) & 0xFFFF0000u, d.style & 0xFFFF0000u);
    // MapDialogRect converts dialog units to pixels with this dialog's own font, so the client
    // area must match the template size exactly.
    RECT units = {0, 0, d.width, d.height};
    MapDialogRect(dialog, &units);
    RECT client = {};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);

    int children = 0;
    // Unnamed labels (IDC_STATIC) are not counted, so an extra or missing control with an id
    // changes this count.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (GetDlgCtrlID(child) != IDC_STATIC) ++children;
    EXPECT_EQ(children, static_cast<int>(d.controls.size()));

    for (const ControlCase& c : d.controls) {
      SCOPED_TRACE(c.id);
      HWND control = GetDlgItem(dialog, c.id);
      ASSERT_NE(control, nullptr);
      ExpectKind(control, c.kind);
      if (c.text) {
        EXPECT_EQ(WindowText(control), c.text);
      }
      // The BOOL result is turned into bool before comparing with the expected state.
      EXPECT_EQ(IsWindowEnabled(control) != FALSE, c.enabled);
    }
    // Each dialog in the list must contain a status box; without one GetDlgItem returns null and
    // this check fails.
    EXPECT_EQ(TemplateStyle(GetDlgItem(dialog, IDC_STATUS_BOX)), 0x50A108C4u);
    DestroyWindow(dialog);
  }
}

// The strip and the comment box keep their exact styles and the strip its place.
TEST(Resources, DownloadControlsKeepTheirStyles) {
  // The class must exist before a template naming it can be created, even when this test runs
  // alone.
  RegisterDialogClassOnce();
  HWND dialog = CreateDialogParamW(Module(), MAKEINTRESOURCEW(IDD_DOWNLOAD_DATA), nullptr, PlainDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(TemplateStyle(GetDlgItem(dialog, IDC_DL_STRIP)), 0x50000107u);
  EXPECT_EQ(TemplateStyle(GetDlgItem(dialog, IDC_DL_COMMENT)), 0x50810084u);
  // The strip's rectangle in dialog units is 14, 25, 283, 24.
  RECT expected = {14, 25, 14 + 283, 25 + 24};
  // Converted to pixels in the dialog's client coordinates.
  MapDialogRect(dialog, &expected);
  RECT strip = {};
  GetWindowRect(GetDlgItem(dialog, IDC_DL_STRIP), &strip);
  // GetWindowRect gives screen coordinates; both corners, taken as two POINTs, are mapped into the
  // dialog's client area so they compare with the converted rectangle.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&strip), 2);
  EXPECT_EQ(strip.left, expected.left);
  EXPECT_EQ(strip.top, expected.top);
  EXPECT_EQ(strip.right, expected.right);
  EXPECT_EQ(strip.bottom, expected.bottom);
  DestroyWindow(dialog);
}

}  // namespace
