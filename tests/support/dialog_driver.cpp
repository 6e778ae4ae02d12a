/*
 * Finds dialogs of this process and drives them from a test thread. Each wait polls every 20 ms
 * for 500 rounds. Controls are matched by the text they report themselves.
 */
#include "tests/support/dialog_driver.h"

#include <cstdio>

namespace tarn::test {

bool OwnWindow(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
}

HWND WaitForDialog(const char* caption) {
  for (int i = 0; i < 500; ++i) {
    HWND w = nullptr;
    // With a null parent, FindWindowExA walks the top-level windows after `w`. "#32770" is the
    // standard dialog class, so only dialogs with exactly this caption match.
    while ((w = FindWindowExA(nullptr, w, "#32770", caption)) != nullptr) {
      if (OwnWindow(w) && IsWindowVisible(w)) return w;
    }
    Sleep(20);
  }
  for (HWND w = FindWindowExA(nullptr, nullptr, nullptr, nullptr); w; w = FindWindowExA(nullptr, w, nullptr, nullptr)) {
    char cls[64] = "", text[128] = "";
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, text, sizeof text);
    if (OwnWindow(w)) std::fprintf(stderr, "window %s \"%s\" visible %d\n", cls, text, IsWindowVisible(w));
  }
  return nullptr;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    Sleep(20);
  }
  return false;
}

bool WaitGone(HWND window) {
  return WaitFor([window] { return !IsWindow(window) || !IsWindowVisible(window); });
}

std::string WindowText(HWND window) {
  char text[1024] = "";
  // Sending WM_GETTEXT makes the control answer for itself; longer text is cut at 1023 characters.
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

HWND ControlWithText(HWND dialog, const char* text) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (WindowText(c) == text) return c;
  }
  return nullptr;
}

void Press(HWND dialog, const char* caption) {
  if (HWND button = ControlWithText(dialog, caption)) PostMessageA(button, BM_CLICK, 0, 0);
}

void Click(HWND dialog, const char* caption) {
  DWORD_PTR ignored;
  // Sent rather than posted, so this returns after the dialog's procedure has handled the click,
  // or after 5000 ms if its thread is stuck.
  SendMessageTimeoutA(ControlWithText(dialog, caption), BM_CLICK, 0, 0, SMTO_BLOCK, 5000, &ignored);
}

}  // namespace tarn::test
