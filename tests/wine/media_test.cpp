// The sound-and-video step in whole runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "builder/script_writer.h"
#include "engine/entry/run_state.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_host.h"

extern "C" int __stdcall TarnMain(tarn::HostRecord*, const char*, int32_t*, char*, char*);

namespace tarn {
namespace {

// Counts the dialog boxes this process shows while it lives, and closes each one so that a
// run waiting for an answer goes on.
class DialogBoxCounter {
 public:
  DialogBoxCounter() { thread_ = CreateThread(nullptr, 0, &DialogBoxCounter::Watch, this, 0, nullptr); }
  ~DialogBoxCounter() {
    stop_ = true;
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
  }
  int seen() const { return seen_; }

 private:
  static BOOL CALLBACK Check(HWND window, LPARAM p) {
    auto* self = reinterpret_cast<DialogBoxCounter*>(p);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[32] = "";
    GetClassNameA(window, name, sizeof name);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::string(name) == "#32770" &&
        window != self->last_) {
      self->last_ = window;
      ++self->seen_;
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
  }
  static DWORD WINAPI Watch(void* p) {
    auto* self = static_cast<DialogBoxCounter*>(p);
    while (!self->stop_) {
      EnumWindows(&DialogBoxCounter::Check, reinterpret_cast<LPARAM>(self));
      Sleep(50);
    }
    return 0;
  }
  HANDLE thread_;
  HWND last_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0};
};

// A silent run meets a video it cannot play: no box of the movie window waits for an
// answer, the video is skipped and the run goes on to its end.
TEST(Media, AVideoThatCannotBePlayedIsSkipped) {
  std::string directory = test::MakeTempDirectory("video");
  std::string broken = directory + "\\broken.avi";
  test::WriteWholeFile(broken, "this is not a video");
  ScriptHeaderFields h;
  h.languages.push_back(test::EnglishTexts("Media Test"));
  ScriptWriter w(h);
  constexpr uint8_t kVideo = 0x02;
  w.PlayMedia(kVideo, 10, 10, broken);
  w.Marker("after the video");
  static bool reachedEnd;
  static void* window;
  reachedEnd = false;
  window = reinterpret_cast<void*>(1);
  g_run.hooks.onRecord = [](const uint8_t* record) {
    if (record[0] == OP_SKIPPED_TEXTS) {
      reachedEnd = true;
      window = g_run.host->videoWindow;
    }
  };
  test::Installation i;
  i.script = w.bytes();
  DialogBoxCounter boxes;
  test::RunResult r = test::RunInstallation(i, &TarnMain);
  g_run.hooks.onRecord = nullptr;
  EXPECT_EQ(r.returnValue, 0);
  EXPECT_EQ(boxes.seen(), 0);
  EXPECT_TRUE(reachedEnd);
  EXPECT_EQ(window, nullptr) << "the broken video's window was kept";
}

}  // namespace
}  // namespace tarn
