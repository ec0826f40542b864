/*
 * Shows a modal box asking for one value, or hands the question to a replaceable function when one
 * is installed. AskValue copies the installed seam under the lock and calls the copy after
 * releasing it, so the seam runs without the mutex held. With no seam, CValueBox fills the title,
 * prompt and edit from the caller's strings on WM_INITDIALOG and writes the edit's text back into
 * the caller's string only when OK is chosen.
 */
#include "framework/ValueBox.h"

#include <mutex>
#include <utility>

#include "framework/DialogWindow.h"
#include "resources/resource.h"

namespace {

// Function-local statics are built on first use, so the lock and the seam exist whenever AskValue
// or SetValueBoxSeam first runs.
std::mutex& SeamMutex() {
  static std::mutex mutex;
  return mutex;
}

ValueBoxSeam& Seam() {
  static ValueBoxSeam seam;
  return seam;
}

class CValueBox : public CSkinnedDialog {
 public:
  // Only references are kept, so a box must not outlive the strings it was built from; AskValue's
  // box lives inside that one call.
  CValueBox(const std::wstring& title, const std::wstring& prompt, std::wstring& value)
      : CSkinnedDialog(IDD_VALUE_BOX), title_(title), prompt_(prompt), value_(value) {}

  INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG:
        SetWindowTextW(window, title_.c_str());
        SetDlgItemTextW(window, IDC_VB_PROMPT, prompt_.c_str());
        SetDlgItemTextW(window, IDC_VB_VALUE, value_.c_str());
        // Selecting the whole proposal lets typing replace it outright.
        SendDlgItemMessageW(window, IDC_VB_VALUE, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(window, IDC_VB_VALUE));
        return FALSE;  // the focus is set
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
          HWND edit = GetDlgItem(window, IDC_VB_VALUE);
          // One extra character for the terminator GetWindowTextW writes; the resize then keeps
          // just the characters it reports copied.
          std::wstring typed(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
          typed.resize(static_cast<size_t>(GetWindowTextW(edit, typed.data(), static_cast<int>(typed.size()))));
          // Only OK writes back: Cancel and closing leave the caller's value as the proposal it
          // came in as.
          value_ = typed;
          EndDialog(window, IDOK);
          return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
          EndDialog(window, IDCANCEL);
          return TRUE;
        }
        return FALSE;
      case WM_CLOSE:
        EndDialog(window, IDCANCEL);
        return TRUE;
      default:
        return HandleSkinMessage(window, message, wParam, lParam);
    }
  }

 private:
  const std::wstring& title_;
  const std::wstring& prompt_;
  std::wstring& value_;
};

}  // namespace

bool AskValue(HWND owner, const std::wstring& title, const std::wstring& prompt, std::wstring& value) {
  ValueBoxSeam seam;
  {
    std::lock_guard<std::mutex> lock(SeamMutex());
    seam = Seam();
  }
  if (seam) return seam(owner, title, prompt, value);
  CValueBox box(title, prompt, value);
  return RunDialog(box, owner) == IDOK;
}

ValueBoxSeam SetValueBoxSeam(ValueBoxSeam seam) {
  std::lock_guard<std::mutex> lock(SeamMutex());
  // After the swap the parameter holds the previous seam, which is what the caller gets back.
  std::swap(Seam(), seam);
  return seam;
}
