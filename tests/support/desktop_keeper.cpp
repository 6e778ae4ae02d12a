// Keeps Wine's desktop process alive for a whole test run. Wine starts its desktop process
// (explorer.exe) as a child of the first program that needs a window, and the child keeps
// that program's output open; under ctest, that test then seems not to end until the
// desktop does. scripts/test.sh starts this program first, with its output going nowhere,
// so that the desktop is its child. It creates the file named by its argument once the
// desktop is up, and runs until the prefix's wineserver is stopped.
#include <windows.h>

int main(int argc, char** argv) {
  HWND window = CreateWindowExA(0, "STATIC", "desktop keeper", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr || GetDesktopWindow() == nullptr) return 1;
  if (argc > 1) {
    HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}
