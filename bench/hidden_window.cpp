// The floor of a small installation under Wine: a program that creates one hidden window,
// serves its queue once and ends, as every setup program with a window must at least do.
//   hidden_window.exe
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &DefWindowProcA;
  wc.hInstance = instance;
  wc.lpszClassName = "TarnBenchFloor";
  RegisterClassA(&wc);
  HWND window = CreateWindowA("TarnBenchFloor", "floor", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              instance, nullptr);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  DestroyWindow(window);
  return 0;
}
