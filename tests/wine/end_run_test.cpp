// The end of whole runs: results for the host, the status file, the end of the log, the
// restart handling, the per-user record and what is left behind in the process.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <stdexcept>
#include <string>

#include "tests/wine/end_runs.h"

namespace tarn {
namespace {

using test::BoxWatcher;
using test::EndPackage;
using test::EndsWith;
using test::RunResult;
using test::WithoutAdminLine;

// In the cases below this host flag takes away the restart question: with it no box is answered.
constexpr uint32_t kKeepSilent = kHostKeepSilentForRestart;

TEST(EndRun, CompletedRunReportsSuccess) {
  EndPackage p("done");
  std::string statusDuringRun;
  // The hook runs before the end rewrites the status file, so it sees the failure text the run
  // wrote at its start.
  p.BeforeRelease([&] { statusDuringRun = p.Status(); });
  RunResult r = p.Run();
  EXPECT_EQ(r.returnValue, 0);
  // Exit code 1, with the program and arguments left as "untouched", is what every case here reads
  // as "no restart".
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.runProgram, "untouched");
  EXPECT_EQ(r.runArguments, "untouched");
  // A run that never reached its end would have left this behind.
  EXPECT_EQ(statusDuringRun, "Failed|Installation terminated abnormally.|Maker Ltd|Product|1.2|SN-7");
  EXPECT_EQ(p.Status(), "Success||Maker Ltd|Product|1.2|SN-7");
  EXPECT_TRUE(EndsWith(WithoutAdminLine(p.Log()), "\r\n")) << p.Log();
}

// Each case sets a cancel or error state, or a script failure, just after start-up. Its reason
// must be the log's last line and the second field of the status line.
TEST(EndRun, FailedRunsGiveTheirReasonToLogAndStatus) {
  struct Case {
    const char* what;
    uint32_t cancelState;
    uint8_t errorState;
    const char* scriptFailure;
    const char* reason;
  } cases[] = {
      {"cancelled", kCancelUser, kErrorNone, "", "message 1"},
      {"reported error", kCancelNone, kErrorReported, "", "message 2"},
      {"archive read error", kCancelNone, kErrorArchiveRead, "", "message 7"},
      {"script failure", kCancelNone, kErrorNone, "Licence refused", "Licence refused"},
  };
  for (const Case& c : cases) {
    EndPackage p("fail");
    p.w().Marker("only record");
    // Only the script-failure case has a non-empty text. It reaches the end through TARN_ERROR_RTN
    // rather than through the host's state.
    if (c.scriptFailure[0]) p.Set("TARN_ERROR_RTN", c.scriptFailure);
    // Static storage lets the capture-free start-up lambda read the current case. It is reassigned
    // before each Run.
    static const Case* current;
    current = &c;
    p.AfterStartUp([] {
      g_run.host->cancelState = current->cancelState;
      g_run.host->errorState = current->errorState;
    });
    RunResult r = p.Run();
    EXPECT_EQ(r.returnValue, 1) << c.what;
    EXPECT_EQ(r.exitCode, 1) << c.what;
    std::string log = WithoutAdminLine(p.Log());
    EXPECT_TRUE(EndsWith(log, std::string("\r\n") + c.reason)) << c.what << ": " << log;
    EXPECT_EQ(p.Status(), std::string("Failed|") + c.reason + "|Maker Ltd|Product|1.2|SN-7") << c.what;
  }
}

// RESTART as the script leaves it, with the question answered by its first button.
TEST(EndRun, RestartRequests) {
  // With COMSPEC unset the program is expected to be empty, so the E case still compares equal.
  const std::string comspec = std::getenv("COMSPEC") ? std::getenv("COMSPEC") : "";
  // S with keep-silent gives 0x43 and no question. W asks once and gives 0x42. E runs the rest
  // through COMSPEC as "/C notepad.exe", with the extra space gone. X gives plain 1.
  struct Case {
    const char* restart;
    uint32_t hostFlags;
    int32_t exitCode;
    int questions;  // shown on the screen
    const char* program;
    const char* arguments;
  } cases[] = {
      {"S", kKeepSilent, 0x43, 0, "untouched", "untouched"},
      {"W", 0, 0x42, 1, "untouched", "untouched"},  // a silent run asks anyway
      {"E  notepad.exe", 0, 1, 0, comspec.c_str(), "/C notepad.exe"},
      {"X", 0, 1, 0, "untouched", "untouched"},
  };
  for (const Case& c : cases) {
    EndPackage p("restart");
    p.Set("RESTART", c.restart);
    // WithDialogs lets the question show, so the BoxWatcher can answer boxes reading "message 18"
    // and count them.
    p.WithDialogs();
    BoxWatcher watcher("message 18");
    RunResult r = p.Run("", 2 | c.hostFlags);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.restart;
    EXPECT_EQ(r.returnValue, 0) << c.restart;
    EXPECT_EQ(watcher.answered(), c.questions) << c.restart;
    EXPECT_EQ(r.runProgram, c.program) << c.restart;
    EXPECT_EQ(r.runArguments, c.arguments) << c.restart;
  }
}

// Holds a file open without sharing, as a running program would.
class HeldOpen {
 public:
  // A share mode of 0 makes every other open of the file fail while the handle lives. A missing
  // file leaves INVALID_HANDLE_VALUE, which the destructor skips.
  explicit HeldOpen(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
};

// Busy.dll is held open, so its replacement cannot land during the run and has to wait for a
// restart. The cases check whether the user is asked and what the host is told to run. In the
// batch-file cases the command runs _MSRSTRT.EXE and appends any E command after two spaces.
TEST(EndRun, PendingReplacementAsksForRestart) {
  const PlatformInfo otherWindows{};  // neither family: the replacement goes to the batch file
  const std::string batch = test::WindowsDirectory() + "\\_MSSETUP.BAT";
  struct Case {
    const char* what;
    const char* restart;
    uint32_t hostFlags;
    const PlatformInfo* platform;
    int questions;
    int32_t exitCode;
    std::string arguments;
  } cases[] = {
      {"silent run asks anyway", "", 0, nullptr, 1, 0x43, "untouched"},
      {"host keeps it silent", "", kKeepSilent, nullptr, 0, 0x43, "untouched"},
      {"ignored", "I", 0, nullptr, 0, 1, "untouched"},
      {"batch file", "", kKeepSilent, &otherWindows, 0, 1, "/C " + test::WindowsDirectory() + "\\_MSRSTRT.EXE"},
      {"batch file then a command", "E setup2.exe", kKeepSilent, &otherWindows, 0, 1,
       "/C " + test::WindowsDirectory() + "\\_MSRSTRT.EXE  setup2.exe"},
      {"system's list then a command", "E setup2.exe", kKeepSilent, nullptr, 0, 1,
       "/C " + test::WindowsDirectory() + "\\_MSRSTRT.EXE  setup2.exe"},
  };
  for (const Case& c : cases) {
    EndPackage p("pending");
    std::string target = p.directory() + "\\busy.dll";
    test::WriteWholeFile(target, "running");
    p.Install(target, "replacement");
    // The script sets RESTART after the install, which sets it too.
    p.w().Marker("set RESTART");
    static const char* restart;
    restart = c.restart;
    // On a record whose first byte is 2, this puts the case's RESTART in place of what the install
    // set. An empty restart leaves the install's value.
    g_run.hooks.onRecord = [](const uint8_t* record) {
      if (record[0] == 2 && restart[0]) SetVariable(*g_run.variables, "RESTART", restart);
    };
    p.WithDialogs();
    g_run.hooks.forcedPlatform = c.platform;
    RunResult r;
    {
      // This scope closes the file and ends the watcher before the checks and before the batch
      // file is deleted.
      HeldOpen hold(target);
      BoxWatcher watcher("message 18");
      r = p.Run("", 2 | kHostRestartReplaceAllowed | c.hostFlags);
      EXPECT_EQ(watcher.answered(), c.questions) << c.what;
    }
    // These hooks live in the global g_run, so they are cleared before later cases and tests.
    g_run.hooks.forcedPlatform = nullptr;
    g_run.hooks.onRecord = nullptr;
    DeleteFileA(batch.c_str());
    EXPECT_EQ(r.returnValue, 0) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(r.runArguments, c.arguments) << c.what;
    // Ignoring the restart also clears the replace-allowed flag in the record the host gets back.
    if (c.restart[0] == 'I') {
      EXPECT_EQ(r.recordAfter.hostFlags & kHostRestartReplaceAllowed, 0u);
    }
  }
}

// An exception inside the run does not leave the run half-ended: it ends as a failed run,
// its status and log say so, and the host window goes.
TEST(EndRun, AnExceptionStillEndsTheRun) {
  EndPackage p("throw");
  p.w().Marker("throws");
  // The throw comes from inside the run's record handling, so the end code must catch it. It then
  // reports the same reason as an archive read error, message 7.
  g_run.hooks.onRecord = [](const uint8_t* record) {
    if (record[0] == 2) throw std::runtime_error("a fault inside the run");
  };
  RunResult r = p.Run();
  g_run.hooks.onRecord = nullptr;
  EXPECT_EQ(r.returnValue, 1);
  EXPECT_TRUE(r.hostWindowDestroyed);
  EXPECT_EQ(p.Status(), "Failed|message 7|Maker Ltd|Product|1.2|SN-7");
  EXPECT_TRUE(EndsWith(WithoutAdminLine(p.Log()), "\r\nmessage 7")) << p.Log();
}

TEST(EndRun, TestRunAndExtractionEnds) {
  {
    EndPackage p("testrun");
    p.Set("RESTART", "S");
    // Even with S and keep-silent, a test run ends with exit 1, so its restart is not handled.
    RunResult r = p.Run("/T", 2 | kKeepSilent);
    EXPECT_EQ(r.returnValue, 0);
    EXPECT_EQ(r.exitCode, 1);  // no restart handling in a test run
  }
  for (const char* mode : {"/X C:\\", "/Z C:\\"}) {
    EndPackage p("extract");
    RunResult r = p.Run(mode);
    EXPECT_EQ(r.returnValue, 0) << mode;
    // Of the two extraction modes, only /Z reports exit code 0.
    EXPECT_EQ(r.exitCode, mode[1] == 'Z' ? 0 : 1) << mode;
  }
}

std::string ReadString(HKEY root, const std::string& key, const char* name) {
  char value[256] = {};
  DWORD size = sizeof value;
  if (RegGetValueA(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return "<none>";
  return value;
}

DWORD ReadNumber(HKEY root, const std::string& key, const char* name) {
  // 0xFFFFFFFF stays as the result when the read fails, because the call's result is not checked.
  DWORD value = 0xFFFFFFFF, size = sizeof value;
  RegGetValueA(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

TEST(EndRun, PerUserRecordUnderBothRoots) {
  ScriptHeaderFields h;
  // The process id in the key name keeps runs in different processes from sharing one record.
  h.userKeyName = "EndTest" + std::to_string(GetCurrentProcessId());
  h.userDisplay = "Shown Name";
  h.userLocal = "C:\\Local";
  h.userVersion = 7;
  h.headerOptions = 0x10;  // prompt 2
  EndPackage p("peruser", h);
  // The record is written only when this request is set after start-up. Both roots get the same
  // values, and each tree is deleted after it is checked.
  p.AfterStartUp([] { g_run.actionParamsEx.perUserRequest = 1; });
  p.Run();
  std::string key = std::string("Software\\Tarn Solutions\\KAMUser\\") + h.userKeyName;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_EQ(ReadString(root, key, "Display"), "Shown Name");
    EXPECT_EQ(ReadString(root, key, "Local"), "C:\\Local");
    EXPECT_EQ(ReadString(root, key, "User"), "<none>");  // empty header strings are left out
    EXPECT_EQ(ReadNumber(root, key, "Version"), 7u);
    EXPECT_EQ(ReadNumber(root, key, "Prompt"), 2u);
    RegDeleteTreeA(root, key.c_str());
  }
  // Without a request nothing is written.
  EndPackage q("peruser", h);
  q.Run();
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key, "Display"), "<none>");
}

// GetTempPathA's result ends in a backslash, so "*" is appended directly. Only files are
// collected, not directories.
std::set<std::string> TemporaryFiles() {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((std::string(dir) + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

// Returning TRUE keeps the enumeration going through every window of the thread.
BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

TEST(EndRun, LeavesNoWindowLibraryOrTemporaryFile) {
  EndPackage p("release");
  test::Installation& i = p.installation();
  i.auxEntries[0] = test::FileBytes(test::FixturePath("transform_fixture.dll"));
  i.auxEntries[1] = test::FileBytes(test::FixturePath("registration_program.exe"));
  p.Set("RESTART", "");
  std::string transformPath;
  bool richEditLoadedBefore = GetModuleHandleA("RICHED32.DLL") != nullptr;
  // The path is read before release because g_run.auxPath no longer holds it afterwards.
  p.BeforeRelease([&] { transformPath = g_run.auxPath[0]; });
  // A temporary directory of this test's own: tests running beside it make and remove
  // temporary files of their own in the shared one.
  const std::string temporary = test::MakeTempDirectory("own-temp") + "\\";
  // Both are set because GetTempPathA checks TMP first and then TEMP.
  SetEnvironmentVariableA("TMP", temporary.c_str());
  SetEnvironmentVariableA("TEMP", temporary.c_str());
  std::set<std::string> before = TemporaryFiles();
  RunResult r = p.Run("", 2 | kHostHasTransformLibrary | kHostHasRegistrationProgram);
  EXPECT_EQ(r.returnValue, 0);
  EXPECT_TRUE(r.hostWindowDestroyed);
  EXPECT_FALSE(transformPath.empty());
  EXPECT_EQ(GetModuleHandleA(transformPath.c_str()), nullptr);
  // The check applies only when the library was not already loaded before the run, since other
  // code in the process may have loaded it.
  if (!richEditLoadedBefore) {
    EXPECT_EQ(GetModuleHandleA("RICHED32.DLL"), nullptr);
  }
  EXPECT_EQ(TemporaryFiles(), before);
  std::vector<HWND> windows;
  // Any window still on this thread that belongs to this module fails the test, and its class name
  // is reported.
  EnumThreadWindows(GetCurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    EXPECT_NE(reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)), GetModuleHandleA(nullptr))
        << "window of class " << name << " left";
  }
  WNDCLASSA wizard;
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "ZERVWizard", &wizard));
  // The run's variables and message table must both be freed and their pointers reset.
  EXPECT_EQ(g_run.variables, nullptr);
  EXPECT_EQ(g_run.messageTable, nullptr);
}

}  // namespace
}  // namespace tarn
