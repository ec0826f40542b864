// A small modal box that asks for one value: a prompt, an edit filled with a
// proposal, OK and Cancel.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// True when the user chose OK; `value` comes in as the proposal and goes out
// as typed.
bool AskValue(HWND owner, const std::wstring& title, const std::wstring& prompt, std::wstring& value);

// What shows the box: by default the box itself. Tests put their own in place
// to see the question and answer it. Answers the old one.
using ValueBoxSeam = std::function<bool(HWND owner, const std::wstring& title, const std::wstring& prompt,
                                        std::wstring& value)>;
ValueBoxSeam SetValueBoxSeam(ValueBoxSeam seam);
