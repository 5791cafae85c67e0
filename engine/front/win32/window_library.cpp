// user32 and comctl32 mapped on first use, and the entries kelpa calls found in them.
#include "engine/front/win32/window_library.h"

namespace {

// The export's name after the macros (GetWindowLongPtrA is GetWindowLongA on 32-bit Windows).
#define KELPA_NAME_OF(f) KELPA_TEXT_OF(f)
#define KELPA_TEXT_OF(f) #f
#define KELPA_FIND(module, f) found &= Find(module, KELPA_NAME_OF(f), library.f)

template <typename F>
bool Find(HMODULE module, const char* name, F& function) {
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

const WindowLibrary* Load() {
  // It stays mapped for the life of the process, as an imported library would.
  HMODULE user32 = LoadLibraryA("user32.dll");
  if (!user32) return nullptr;
  static WindowLibrary library;
  bool found = true;
  KELPA_FIND(user32, CreateDialogParamA);
  KELPA_FIND(user32, DestroyWindow);
  KELPA_FIND(user32, DispatchMessageA);
  KELPA_FIND(user32, EnableWindow);
  KELPA_FIND(user32, GetDlgItem);
  KELPA_FIND(user32, GetMessageA);
  KELPA_FIND(user32, GetWindowLongPtrA);
  KELPA_FIND(user32, IsDialogMessageA);
  KELPA_FIND(user32, KillTimer);
  KELPA_FIND(user32, MsgWaitForMultipleObjects);
  KELPA_FIND(user32, PeekMessageA);
  KELPA_FIND(user32, PostQuitMessage);
  KELPA_FIND(user32, PostThreadMessageA);
  KELPA_FIND(user32, RegisterWindowMessageA);
  KELPA_FIND(user32, ReplyMessage);
  KELPA_FIND(user32, SendDlgItemMessageA);
  KELPA_FIND(user32, SendMessageA);
  KELPA_FIND(user32, SetDlgItemInt);
  KELPA_FIND(user32, SetDlgItemTextA);
  KELPA_FIND(user32, SetTimer);
  KELPA_FIND(user32, SetWindowLongPtrA);
  KELPA_FIND(user32, SetWindowTextA);
  KELPA_FIND(user32, ShowWindow);
  KELPA_FIND(user32, TranslateMessage);
  KELPA_FIND(user32, UpdateWindow);
  return found ? &library : nullptr;
}

}  // namespace

const WindowLibrary* WindowFunctions() {
  static const WindowLibrary* const library = Load();
  return library;
}

decltype(&::InitCommonControlsEx) CommonControlsStart() {
  static const auto start = [] {
    decltype(&::InitCommonControlsEx) function = nullptr;
    HMODULE comctl32 = LoadLibraryA("comctl32.dll");
    if (comctl32) Find(comctl32, "InitCommonControlsEx", function);
    return function;
  }();
  return start;
}
