/*
 * Copies screen or window pixels through a GDI DIB section and encodes them with zlib as a minimal
 * PNG made of IHDR, IDAT and IEND chunks. ScreenTurn orders screen use between test processes with
 * a named mutex, and pumps messages while it waits.
 */
#include "tests/support/screenshot.h"

#include <zlib.h>

#include <cstdio>

namespace tarn::test {
namespace {

// Big-endian, as PNG requires: 13 becomes 00 00 00 0D.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length, which is why `start` is taken after
  // the length is written.
  Put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Copies `width` x `height` pixels at (x, y) of `source` into a 32-bit top-down section.
ScreenPixels Read(HDC source, int x, int y, int width, int height) {
  ScreenPixels picture;
  if (width <= 0 || height <= 0) return picture;
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the section top-down, so pixels[y * width + x] needs no row flipping.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY)) {
      // GDI may batch the BitBlt; flushing makes sure the copy has reached `bits` before they are
      // read.
      GdiFlush();
      picture.width = width;
      picture.height = height;
      const auto* px = static_cast<const uint32_t*>(bits);
      picture.pixels.assign(px, px + static_cast<size_t>(width) * height);
    }
    // The old bitmap goes back into the DC first, since a bitmap still selected into a DC cannot
    // be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  return picture;
}

std::vector<uint8_t> PngBytes(const ScreenPixels& picture) {
  std::vector<uint8_t> raw;
  // Each row is one filter byte plus three bytes per pixel: 640x480 gives 480 * 1921 = 922080
  // bytes.
  raw.reserve(static_cast<size_t>(picture.height) * (picture.width * 3 + 1));
  for (int y = 0; y < picture.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
      raw.push_back(static_cast<uint8_t>(p >> 16));
      raw.push_back(static_cast<uint8_t>(p >> 8));
      raw.push_back(static_cast<uint8_t>(p));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  // An empty result makes WriteBytes fail, so a compression error ends up as a false return from
  // WritePng.
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  packed.resize(packedSize);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(picture.width));
  Put32(header, static_cast<uint32_t>(picture.height));
  // Bit depth 8 and colour type 2 (truecolour), then compression, filter and interlace methods all
  // 0.
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits per channel, RGB: no alpha
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

bool WriteBytes(FILE* file, const std::vector<uint8_t>& bytes) {
  if (file == nullptr) return false;
  // An empty buffer counts as a failure, but the file is still closed.
  const bool ok = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

ScreenPixels ReadScreen(const RECT& area) {
  // Only the part on the screen: a window wider than the screen is shown as a person sees it.
  const RECT screenRect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT shown;
  // An area lying wholly off the screen gives an empty picture.
  if (!IntersectRect(&shown, &area, &screenRect)) return {};
  HDC screen = GetDC(nullptr);
  ScreenPixels picture = Read(screen, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top);
  ReleaseDC(nullptr, screen);
  return picture;
}

ScreenPixels ReadClient(HWND window) {
  RECT client;
  if (!GetClientRect(window, &client)) return {};
  HDC dc = GetDC(window);
  ScreenPixels picture = Read(dc, 0, 0, client.right, client.bottom);
  ReleaseDC(window, dc);
  return picture;
}

bool WritePng(const std::wstring& path, const ScreenPixels& picture) {
  if (picture.pixels.empty()) return false;
  return WriteBytes(_wfopen(path.c_str(), L"wb"), PngBytes(picture));
}

bool WritePng(const std::string& path, const ScreenPixels& picture) {
  if (picture.pixels.empty()) return false;
  return WriteBytes(std::fopen(path.c_str(), "wb"), PngBytes(picture));
}

bool SaveScreen(const std::wstring& path) {
  const RECT all = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return WritePng(path, ReadScreen(all));
}

ScreenTurn::ScreenTurn() : mutex_(CreateMutexA(nullptr, FALSE, "TarnTestScreenTurn")) {
  if (mutex_ == nullptr) return;
  // Waits up to 300000 ms. The signed difference stays right when GetTickCount wraps around.
  const DWORD end = GetTickCount() + 300000;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    // Wakes on the mutex, on any queued or sent message, or after one second, so the pump below
    // keeps this thread's windows served while it waits.
    DWORD woken = MsgWaitForMultipleObjects(1, &mutex_, FALSE, 1000, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_ABANDONED_0) {  // an abandoned turn is taken too
      owned_ = true;
      return;
    }
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

ScreenTurn::~ScreenTurn() {
  if (mutex_ == nullptr) return;
  // The mutex is released only when the turn was taken; after a timeout the test has gone on
  // without owning it.
  if (owned_) ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

void PaintNow(HWND window) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASENOW);
}

}  // namespace tarn::test
