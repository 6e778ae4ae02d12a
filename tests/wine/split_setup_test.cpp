// Split setups run as their own processes. One whose further part is not beside it asks
// for it with the disk prompt: the test points the prompt at the folder that holds the
// part, and the installation finishes byte-identical; Cancel ends it as cancelled. And
// "setup.exe /X folder" takes the files out of a setup without installing them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/dialog_driver.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_host.h"

namespace tarn {
namespace {

using test::RunProgram;

// A dialog of process `id` that `wanted` accepts, once visible; nullptr after 60 seconds.
HWND WaitForDialogOf(DWORD id, const std::function<bool(HWND)>& wanted, HWND other = nullptr) {
  for (int i = 0; i < 3000; ++i) {
    HWND w = nullptr;
    while ((w = FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr) {
      DWORD process = 0;
      GetWindowThreadProcessId(w, &process);
      if (process == id && w != other && IsWindowVisible(w) && wanted(w)) return w;
    }
    Sleep(20);
  }
  return nullptr;
}

// Asked of the control itself: for a window of another process the system would answer
// with the text it was made with.
std::string TextOf(HWND window) { return test::WindowText(window); }

bool IsDiskPrompt(HWND w) {
  char name[32] = "";
  GetClassNameA(GetDlgItem(w, 11), name, sizeof name);
  return _stricmp(name, "Edit") == 0 && GetDlgItem(w, 12) != nullptr && GetDlgItem(w, 13) != nullptr;
}

std::string Incompressible(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 0x12345678;
  for (char& c : data) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

// A split setup of two parts in `folder`, with its second part moved to `elsewhere`;
// the installed file goes to `target`.
struct SplitSetup {
  std::string folder, elsewhere, target, payload;
  explicit SplitSetup(const char* tag) {
    folder = test::MakeTempDirectory(tag);
    elsewhere = folder + "\\medium two";
    target = folder + "\\installed";
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    std::string script = "title \"Split Test\"\ninstall \"big.bin\" to \"" + target + "\\big.bin\"\n";
    // The first part holds the whole setup program of a small build: the engine and the
    // script are in it, the file data crosses into the second part.
    test::WriteWholeFile(folder + "\\big.bin", "x");
    test::WriteWholeFile(folder + "\\one.tsc", script);
    EXPECT_EQ(RunProgram("tarnbuild.exe \"" + folder + "\\one.tsc\" -o \"" + folder +
                         "\\one.exe\" --stub tarnhost.exe --engine TARN0132.dll"), 0);
    // Three quarters of that again crosses into a second part whether the stub or the
    // engine is the larger part of a setup (release builds, debug builds), never a third.
    size_t whole = test::ReadWholeFile(folder + "\\one.exe").size();
    payload = Incompressible(whole * 3 / 4);
    test::WriteWholeFile(folder + "\\big.bin", payload);
    test::WriteWholeFile(folder + "\\setup.tsc", "disk-size " + std::to_string(whole) + "\n" + script);
    EXPECT_EQ(RunProgram("tarnbuild.exe \"" + folder + "\\setup.tsc\" -o \"" + folder +
                         "\\setup.exe\" --stub tarnhost.exe --engine TARN0132.dll"), 0);
    EXPECT_TRUE(test::Exists(folder + "\\SETUP.W02"));
    EXPECT_FALSE(test::Exists(folder + "\\SETUP.W03"));
    EXPECT_TRUE(MoveFileA((folder + "\\SETUP.W02").c_str(), (elsewhere + "\\SETUP.W02").c_str()));
  }
};

// Setup programs of the tests that answer boxes by their caption take turns on the screen:
// a box of ours must not be the one another test answers.
class SetupTurn {
 public:
  SetupTurn() : mutex_(CreateMutexA(nullptr, FALSE, "TarnMessageBoxTestScreen")) {
    WaitForSingleObject(mutex_, 300000);
  }
  ~SetupTurn() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

std::string Artifacts() {
  const char* dir = std::getenv("TARN_ARTIFACTS");
  std::string path = dir ? dir : "artifacts";
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

TEST(DiskPrompt, PointedAtAnotherFolderTheInstallationFinishes) {
  SplitSetup s("disk2");
  std::string shownFolder, shownText;
  bool pictured = false;
  int code = 0;
  {
    SetupTurn setupTurn;
    test::ScreenTurn turn;
    code = RunProgram("\"" + s.folder + "\\setup.exe\"", [&](HANDLE process) {
      DWORD id = GetProcessId(process);
      HWND prompt = WaitForDialogOf(id, &IsDiskPrompt);
      if (prompt == nullptr) return;
      shownFolder = TextOf(GetDlgItem(prompt, 11));
      shownText = TextOf(GetDlgItem(prompt, 10));
      SendMessageA(GetDlgItem(prompt, 11), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.elsewhere.c_str()));
      test::PaintNow(prompt);
      RECT r;
      GetWindowRect(prompt, &r);
      pictured = test::WritePng(Artifacts() + "\\disk_prompt.png", test::ReadScreen(r));
      PostMessageA(prompt, WM_COMMAND, MAKEWPARAM(12, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(prompt, 12)));
    });
  }
  EXPECT_EQ(shownFolder, s.folder);  // INST: where the setup program is
  EXPECT_NE(shownText.find("disk 2"), std::string::npos) << shownText;
  EXPECT_TRUE(pictured);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(test::ReadWholeFile(s.target + "\\big.bin") == s.payload) << "not installed byte-identical";
}

TEST(DiskPrompt, CancelEndsTheRunAsCancelled) {
  SplitSetup s("disk2cancel");
  bool asked = false;
  int code = 0;
  {
    SetupTurn setupTurn;
    test::ScreenTurn turn;
    code = RunProgram("\"" + s.folder + "\\setup.exe\"", [&](HANDLE process) {
      DWORD id = GetProcessId(process);
      HWND prompt = WaitForDialogOf(id, &IsDiskPrompt);
      if (prompt == nullptr) return;
      PostMessageA(prompt, WM_COMMAND, MAKEWPARAM(13, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(prompt, 13)));
      // The leave question: its second choice leaves.
      HWND question = WaitForDialogOf(id, [](HWND w) { return GetDlgItem(w, 1005) != nullptr && !IsDiskPrompt(w); },
                                      prompt);
      if (question == nullptr) return;
      asked = true;
      PostMessageA(question, WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(question, 3)));
    });
  }
  EXPECT_TRUE(asked);
  EXPECT_EQ(code, 1602);
  EXPECT_FALSE(test::Exists(s.target + "\\big.bin"));
}

// A silent run cannot ask: it ends as cancelled, leaving nothing half-written.
TEST(DiskPrompt, ASilentRunEndsWithoutAsking) {
  SplitSetup s("disk2silent");
  int code = RunProgram("\"" + s.folder + "\\setup.exe\" /S");
  EXPECT_EQ(code, 1602);
  EXPECT_FALSE(test::Exists(s.target + "\\big.bin"));
}

TEST(SetupProgram, XTakesTheFilesOutWithoutInstalling) {
  SplitSetup s("setupx");
  ASSERT_TRUE(MoveFileA((s.elsewhere + "\\SETUP.W02").c_str(), (s.folder + "\\SETUP.W02").c_str()));
  std::string out = s.folder + "\\taken out";
  EXPECT_EQ(RunProgram("\"" + s.folder + "\\setup.exe\" /S /X " + out), 0);
  EXPECT_TRUE(test::ReadWholeFile(out + "\\big.bin") == s.payload) << "not written byte-identical";
  EXPECT_FALSE(test::Exists(s.target));
}

}  // namespace
}  // namespace tarn
