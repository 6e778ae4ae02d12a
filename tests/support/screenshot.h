// Saves what the screen shows as a PNG file (8-bit RGB, no alpha), for a person to look at
// after a test. Every test picture goes through here, so that each one opens in an image
// viewer as it looked on the screen.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::test {

// Pixels read from the screen, top-down rows, each 0x??RRGGBB (the top byte is ignored).
struct ScreenPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Reads the rectangle `area` (screen coordinates) as the screen shows it now, cut to the
// screen.
ScreenPixels ReadScreen(const RECT& area);
// Reads the client area of `window` through its own device context.
ScreenPixels ReadClient(HWND window);

// Writes `picture` to `path` as a PNG file; false when the file cannot be written.
bool WritePng(const std::wstring& path, const ScreenPixels& picture);
bool WritePng(const std::string& path, const ScreenPixels& picture);

// Writes the whole screen to `path`; returns false when capturing or writing fails.
bool SaveScreen(const std::wstring& path);

// Asks `window` and its children to paint everything now (they may belong to another
// thread or process: the paint messages are sent, so this returns when they are done).
void PaintNow(HWND window);

// Held by a test while it shows windows: tests run side by side on one display, and a
// window of one would cover what another reads from the screen. The turn is a mutex named
// in the prefix's wineserver, so it orders test processes, not only threads.
// While it waits, the thread goes on serving its windows: a sent message (a broadcast of
// another test) must never wait for a test that waits for its turn.
class ScreenTurn {
 public:
  ScreenTurn();
  ~ScreenTurn();
  ScreenTurn(const ScreenTurn&) = delete;
  ScreenTurn& operator=(const ScreenTurn&) = delete;

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

}  // namespace tarn::test
