/*
 * Fills the About dialog with the about-text pieces and lays out its banner, status box, close
 * button and group box to follow resizing. It closes itself at once on WM_CLOSE, on the close
 * button or on Escape.
 */
#include "dialogs/AboutWindow.h"

#include "settings/AboutText.h"
#include "resources/resource.h"

CAboutWindow::CAboutWindow(CAltimeter& device) : CDeviceDialog(IDD_ABOUT, device) {}

void CAboutWindow::ComposeAboutText() {
  // Each piece becomes one line through AppendStatus, in the order AboutTextPieces returns them.
  for (const std::wstring& piece : AboutTextPieces()) AppendStatus(piece);
}

INT_PTR CAboutWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_CLOSE) return CDeviceDialog::HandleMessage(window, message, wParam, lParam);
  EndDialog(window, 0);
  return TRUE;
}

void CAboutWindow::OnInitDialog() {
  MakeLayout();
  Anchor(IDC_AB_BANNER, {true, true, true, true});
  Anchor(IDC_STATUS_BOX, {true, true, true, true});
  // The close button keeps only its right and bottom anchors, so it stays in the corner.
  Anchor(IDC_CLOSE, {false, false, true, true});
  AnchorGroupBox(IDC_AB_ABOUT_GROUP, {true, true, true, true});
  ComposeAboutText();
}

void CAboutWindow::OnCommand(WPARAM command) {
  // Escape reaches a dialog as IDCANCEL from the dialog manager.
  if (command == IDC_CLOSE || LOWORD(command) == IDCANCEL) SendMessageW(hwnd, WM_CLOSE, 0, 0);
}
