// The window libraries (user32 and comctl32), mapped the first time a window, a dialog or a
// thread message needs them instead of with the program: a command on a console, and an export
// without a dialog, never pay for them. Under Wine user32's start reaches for the display driver
// and is most of a small command's time; on Windows it is a few milliseconds more at start.
#pragma once

#include <windows.h>

#include <commctrl.h>

// The functions the front end calls, found in their libraries once.
struct WindowLibrary {
  decltype(&::CreateDialogParamA) CreateDialogParamA;
  decltype(&::DestroyWindow) DestroyWindow;
  decltype(&::DispatchMessageA) DispatchMessageA;
  decltype(&::EnableWindow) EnableWindow;
  decltype(&::GetDlgItem) GetDlgItem;
  decltype(&::GetMessageA) GetMessageA;
  decltype(&::GetWindowLongPtrA) GetWindowLongPtrA;
  decltype(&::IsDialogMessageA) IsDialogMessageA;
  decltype(&::KillTimer) KillTimer;
  decltype(&::MsgWaitForMultipleObjects) MsgWaitForMultipleObjects;
  decltype(&::PeekMessageA) PeekMessageA;
  decltype(&::PostQuitMessage) PostQuitMessage;
  decltype(&::PostThreadMessageA) PostThreadMessageA;
  decltype(&::RegisterWindowMessageA) RegisterWindowMessageA;
  decltype(&::ReplyMessage) ReplyMessage;
  decltype(&::SendDlgItemMessageA) SendDlgItemMessageA;
  decltype(&::SendMessageA) SendMessageA;
  decltype(&::SetDlgItemInt) SetDlgItemInt;
  decltype(&::SetDlgItemTextA) SetDlgItemTextA;
  decltype(&::SetTimer) SetTimer;
  decltype(&::SetWindowLongPtrA) SetWindowLongPtrA;
  decltype(&::SetWindowTextA) SetWindowTextA;
  decltype(&::ShowWindow) ShowWindow;
  decltype(&::TranslateMessage) TranslateMessage;
  decltype(&::UpdateWindow) UpdateWindow;
};

// The libraries' functions, loaded by the first call from any thread (never from DllMain, under
// the loader lock); null when a library or one of its functions could not be had, and a window,
// a dialog or a message is then not made.
const WindowLibrary* WindowFunctions();
// The same, for code that runs only once WindowFunctions() answered (a dialog's procedure).
inline const WindowLibrary& Window() { return *WindowFunctions(); }

// comctl32's InitCommonControlsEx, for the dialog's progress bar: comctl32 is mapped by the
// dialog thread alone, as the dialog is made (under Wine, mapping it on a thread whose window
// is waiting for a timer held that timer's messages back). Null when it could not be had.
decltype(&::InitCommonControlsEx) CommonControlsStart();
