// The start-up file edits through whole runs: scripts call f0, f1, f2, f3, f21 and f25 on
// fixture files (C:\AUTOEXEC.BAT and C:\CONFIG.SYS of the prefix, its SYSTEM.INI, files
// in a temporary directory) and on a fixture Path value of the system environment.
#include <gtest/gtest.h>
#include <windows.h>
#undef MessageBox  // the script writer's record helper, not the Windows macro

#include <functional>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "builder/script_writer.h"
#include "engine/actions/call_record.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "engine/script/variables.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_host.h"
#include "tests/wine/end_runs.h"

namespace tarn {
namespace {

using test::Exists;
using test::ReadWholeFile;
using test::WriteWholeFile;
using Marks = std::vector<std::string>;

const char kSep = '\x7f';
const char* const kEnvironmentKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

struct Trace {
  Marks marks;
  std::string restart;
  std::string log;
  int returnValue = -1;
};
Trace g_trace;

void OnRecord(const uint8_t* record) {
  if (*record == OP_SKIPPED_TEXTS) g_trace.marks.push_back(reinterpret_cast<const char*>(record + 2));
}
void BeforeRelease() {
  char value[256];
  GetVariable(*g_run.variables, "RESTART", value, sizeof value);
  g_trace.restart = value;
}

// Runs the script with a log in `logDirectory`; the trace holds the landmarks passed, the
// variable RESTART at the end and the log written.
Trace RunScript(const std::function<void(ScriptWriter&)>& build, const std::string& logDirectory,
          const std::string& commandLine = "", const PlatformInfo* platform = nullptr) {
  ScriptHeaderFields h;
  h.logPath = logDirectory + "\\INSTALL.LOG";
  h.languages.push_back(test::EnglishTexts("Start-up Files"));
  DeleteFileA(h.logPath.c_str());
  ScriptWriter w(h);
  build(w);
  test::Installation installation;
  installation.script = w.bytes();
  installation.commandLine = commandLine;
  // A run that sets RESTART ends with the restart question; the silent run answers it.
  installation.hostFlags |= kHostKeepSilentForRestart;
  g_trace = Trace{};
  g_run.hooks.onRecord = &OnRecord;
  g_run.hooks.beforeRelease = &BeforeRelease;
  g_run.hooks.forcedPlatform = platform;
  g_trace.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  g_run.hooks.forcedPlatform = nullptr;
  g_trace.log = ReadWholeFile(h.logPath);
  return g_trace;
}

// A call whose non-zero result passes the landmark `failed`.
void Call(ScriptWriter& w, const char* function, const std::vector<std::string>& fields) {
  AddEngineCall(w, kCallIf, function, fields);
  w.Marker(std::string(function) + " failed");
  w.End();
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The names in `directory` that match the pattern.
std::vector<std::string> Names(const std::string& directory, const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((directory + "\\" + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(data.cFileName);
  while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

// Removes the boot drive's start-up files and their numbered copies.
void ClearBootFiles() {
  for (const char* pattern : {"AUTOEXEC.*", "CONFIG.*"}) {
    for (const std::string& name : Names("C:", pattern)) {
      SetFileAttributesA(("C:\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(("C:\\" + name).c_str());
    }
  }
}

class StartupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDirectory("startup");
    ClearBootFiles();
  }
  void TearDown() override { ClearBootFiles(); }
  std::string dir_;
};

TEST_F(StartupFiles, LineEditorOnATextFileWithNumberedBackups) {
  std::string target = dir_ + "\\NOTES.TXT";
  const std::string original = "first\r\nrem one\nREM two\r\nlast";
  WriteWholeFile(target, original);
  // After the first line beginning with REM (any case), which keeps it with a prefix.
  auto edit = [&](ScriptWriter& w) { Call(w, "f25", {"20", target, "new line", "REM", "::", "0"}); };
  Trace t = RunScript(edit, dir_);
  EXPECT_EQ(t.marks, Marks{});
  EXPECT_EQ(ReadWholeFile(target), "first\r\n::rem one\r\nnew line\r\nREM two\r\nlast\r\n");
  EXPECT_EQ(ReadWholeFile(dir_ + "\\NOTES.001"), original);
  EXPECT_EQ(Count(t.log, "File Edit: " + target + "\r\nBackup Copy: " + dir_ + "\\NOTES.001\r\n"), 1u);
  EXPECT_EQ(t.restart, "");  // a text file asks for no restart

  // The next run's backup is the next number; replacing line 1 by number.
  t = RunScript([&](ScriptWriter& w) { Call(w, "f25", {"12", target, "top", "", "", "1"}); }, dir_);
  EXPECT_EQ(ReadWholeFile(target), "top\r\n::rem one\r\nnew line\r\nREM two\r\nlast\r\n");
  EXPECT_TRUE(Exists(dir_ + "\\NOTES.002"));
  // Without the backup option: no copy, no record.
  t = RunScript([&](ScriptWriter& w) { Call(w, "f25", {"0", target, "end", "", "", "99"}); }, dir_);
  EXPECT_EQ(ReadWholeFile(target), "top\r\n::rem one\r\nnew line\r\nREM two\r\nlast\r\nend\r\n");
  EXPECT_FALSE(Exists(dir_ + "\\NOTES.003"));
  EXPECT_EQ(Count(t.log, "File Edit:"), 0u);
  // Nothing but the file and its two copies: no temporary file is left behind.
  EXPECT_EQ(Names(dir_, "*.*").size(), 2u + 3u + 1u);  // ".", "..", three files, the log
  // The backup record is written while the log is paused too: the uninstaller needs it.
  t = RunScript(
      [&](ScriptWriter& w) {
        w.Record(OP_LOG_CONTROL).U8(1).Str("").Finish();
        Call(w, "f25", {"4", target, "paused", "", "", "0"});
        w.Record(OP_LOG_CONTROL).U8(0).Str("").Finish();
      },
      dir_);
  EXPECT_EQ(Count(t.log, "File Edit: " + target + "\r\nBackup Copy: " + dir_ + "\\NOTES.003\r\n"), 1u);

  // A file that does not exist is made holding the new line only; a test run does nothing.
  std::string fresh = dir_ + "\\FRESH.TXT";
  RunScript([&](ScriptWriter& w) { Call(w, "f25", {"4", fresh, "only line", "X", "", "0"}); }, dir_, "/T");
  EXPECT_FALSE(Exists(fresh));
  t = RunScript([&](ScriptWriter& w) { Call(w, "f25", {"4", fresh, "only line", "X", "", "0"}); }, dir_);
  EXPECT_EQ(ReadWholeFile(fresh), "only line\r\n");
  EXPECT_EQ(Count(t.log, "File Edit:"), 0u);
}

TEST_F(StartupFiles, ALockedOrUnreplaceableFileIsReportedAndKept) {
  std::string target = dir_ + "\\LOCKED.TXT";
  const std::string original = "keep me\r\n";
  WriteWholeFile(target, original);
  // Held open without sharing: it exists, so it is an error, never replaced by a new file.
  HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Trace t = RunScript([&](ScriptWriter& w) { Call(w, "f25", {"4", target, "new", "", "", "0"}); }, dir_);
  CloseHandle(held);
  EXPECT_EQ(t.marks, Marks{"f25 failed"});
  EXPECT_EQ(ReadWholeFile(target), original);

  // Open for reading by someone who does not share deleting: the file can be read, but
  // the commit cannot replace it (nor, with a backup, move it aside). The original stays.
  for (const char* options : {"0", "4"}) {
    held = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    t = RunScript([&](ScriptWriter& w) { Call(w, "f25", {options, target, "new", "", "", "0"}); }, dir_);
    CloseHandle(held);
    EXPECT_EQ(t.marks, Marks{"f25 failed"}) << options;
    EXPECT_EQ(ReadWholeFile(target), original) << options;
    EXPECT_FALSE(Exists(dir_ + "\\LOCKED.001")) << options;
  }
  EXPECT_EQ(Names(dir_, "~ZE*").size(), 0u);
}

TEST_F(StartupFiles, AutoexecAndConfigOnTheBootDrive) {
  const std::string autoexec = "@ECHO OFF\r\n  lh c:\\mouse.com  \r\nREM end\r\n";
  WriteWholeFile("C:\\AUTOEXEC.BAT", autoexec);
  // Twice in one run with the backup option: one copy, one record; RESTART asks for the system.
  Trace t = RunScript(
      [&](ScriptWriter& w) {
        Call(w, "f1", {"4", "", "SET A=1", "REM", "", "0"});
        Call(w, "f1", {"4", "", "SET B=2", "", "", "1"});
      },
      dir_);
  EXPECT_EQ(t.marks, Marks{});
  EXPECT_EQ(ReadWholeFile("C:\\AUTOEXEC.BAT"),
            "SET B=2\r\n@ECHO OFF\r\n  lh c:\\mouse.com  \r\nSET A=1\r\nREM end\r\n");
  EXPECT_EQ(ReadWholeFile("C:\\AUTOEXEC.001"), autoexec);
  EXPECT_FALSE(Exists("C:\\AUTOEXEC.002"));
  EXPECT_EQ(Count(t.log, "File Edit: C:\\AUTOEXEC.BAT\r\nBackup Copy: C:\\AUTOEXEC.001\r\n"), 1u);
  EXPECT_EQ(t.restart, "S");

  // A line that is there already, in other case and white space: nothing changes.
  std::string before = ReadWholeFile("C:\\AUTOEXEC.BAT");
  t = RunScript([&](ScriptWriter& w) { Call(w, "f1", {"4", "", "LH C:\\MOUSE.COM", "", "", "0"}); }, dir_);
  EXPECT_EQ(ReadWholeFile("C:\\AUTOEXEC.BAT"), before);
  EXPECT_FALSE(Exists("C:\\AUTOEXEC.002"));
  EXPECT_EQ(t.restart, "");

  // No CONFIG.SYS: it is made with the new line; no backup, so no record naming one.
  t = RunScript([&](ScriptWriter& w) { Call(w, "f2", {"4", "", "DEVICE=C:\\X.SYS", "", "", "0"}); }, dir_);
  EXPECT_EQ(ReadWholeFile("C:\\CONFIG.SYS"), "DEVICE=C:\\X.SYS\r\n");
  EXPECT_EQ(Count(t.log, "File Edit:"), 0u);
  EXPECT_EQ(t.restart, "S");

  // FILES= raised, a higher files = kept, BUFFERS= added at the top; a backup on the first edit.
  WriteWholeFile("C:\\CONFIG.SYS", "FILES=30\r\nfiles = 50\r\nDEVICE=X\r\n");
  t = RunScript([&](ScriptWriter& w) { Call(w, "f21", {"40", "20"}); }, dir_);
  EXPECT_EQ(ReadWholeFile("C:\\CONFIG.SYS"), "Buffers=20\r\nFILES=40\r\nfiles = 50\r\nDEVICE=X\r\n");
  EXPECT_EQ(ReadWholeFile("C:\\CONFIG.001"), "FILES=30\r\nfiles = 50\r\nDEVICE=X\r\n");
  EXPECT_EQ(t.restart, "S");

  // A test run changes nothing.
  before = ReadWholeFile("C:\\CONFIG.SYS");
  RunScript([&](ScriptWriter& w) {
        Call(w, "f21", {"90", "90"});
        Call(w, "f2", {"0", "", "NEW", "", "", "0"});
        Call(w, "f1", {"0", "", "NEW", "", "", "0"});
      },
      dir_, "/T");
  EXPECT_EQ(ReadWholeFile("C:\\CONFIG.SYS"), before);
  EXPECT_EQ(Names("C:", "CONFIG.*").size(), 2u);
}

TEST_F(StartupFiles, SearchPathInAutoexecOnThe9xFamily) {
  PlatformInfo nine;
  nine.isWin9x = true;
  const std::string longPath = "PATH C:\\" + std::string(2000, 'L') + ";C:\\APPS";
  const std::string original = "@SET PATH=C:\\DOS;C:\\WINDOWS\r\n" + longPath + "\r\n";
  WriteWholeFile("C:\\AUTOEXEC.BAT", original);
  Trace t = RunScript(
      [&](ScriptWriter& w) {
        Call(w, "f0", {"0", "C:\\APP"});
        Call(w, "f0", {"3", "C:\\FIRST"});  // first, and only the first statement
      },
      dir_, "", &nine);
  EXPECT_EQ(t.marks, Marks{});
  EXPECT_EQ(ReadWholeFile("C:\\AUTOEXEC.BAT"),
            "@SET PATH=C:\\FIRST;C:\\DOS;C:\\WINDOWS;C:\\APP\r\n" + longPath + ";C:\\APP\r\n");
  EXPECT_EQ(ReadWholeFile("C:\\AUTOEXEC.001"), original);
  EXPECT_FALSE(Exists("C:\\AUTOEXEC.002"));
  EXPECT_EQ(Count(t.log, "File Edit:"), 1u);
  EXPECT_EQ(t.restart, "S");

  // Present already as a whole entry: the file stays byte for byte, no copy, no RESTART.
  std::string before = ReadWholeFile("C:\\AUTOEXEC.BAT");
  t = RunScript([&](ScriptWriter& w) { Call(w, "f0", {"0", "c:\\apps"}); }, dir_, "", &nine);
  EXPECT_EQ(ReadWholeFile("C:\\AUTOEXEC.BAT"), before);
  EXPECT_FALSE(Exists("C:\\AUTOEXEC.002"));
  EXPECT_EQ(t.restart, "");

  // Without AUTOEXEC.BAT: one SET PATH line.
  ClearBootFiles();
  RunScript([&](ScriptWriter& w) { Call(w, "f0", {"0", "C:\\APP"}); }, dir_, "", &nine);
  EXPECT_EQ(ReadWholeFile("C:\\AUTOEXEC.BAT"), "SET PATH=C:\\APP;%PATH%\r\n");
}

// The builder's statements through a whole run of the compiled script.
TEST_F(StartupFiles, StatementsOfTheLanguage) {
  std::string config = dir_ + "\\APP.CFG";
  WriteWholeFile(config, "; app\r\n[main]\r\nsize=1\r\n");
  WriteWholeFile("C:\\AUTOEXEC.BAT", "SET PATH=C:\\DOS\r\n");
  std::string source = "title \"Edits\"\nlog \"" + dir_ + "\\INSTALL.LOG\"\n"
                       "edit-file \"" + config + "\" insert-after \"[MAIN]\" \"mode=fast\" backup\n"
                       "edit-file \"" + config + "\" replace-line 1 \"; edited\" or-abort\n"
                       "add-to-path \"C:\\APP\" first\n"
                       "files-and-buffers 40 0\n"
                       "edit-file \"" + dir_ + "\\LOCKED.TXT\" append \"x\" or-abort\n"
                       "files-and-buffers 99 0\n";
  CompiledSetup setup;
  BuildError error;
  ASSERT_TRUE(CompileSetup(source, "t.tsc", [](const std::string&, PayloadFile*) { return false; }, &setup, &error))
      << error.Text();
  WriteWholeFile(dir_ + "\\LOCKED.TXT", "locked\r\n");
  HANDLE held = CreateFileA((dir_ + "\\LOCKED.TXT").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  PlatformInfo nine;
  nine.isWin9x = true;
  g_run.hooks.forcedPlatform = &nine;
  test::Installation installation;
  installation.script = setup.script;
  installation.hostFlags |= kHostKeepSilentForRestart;  // the silent run answers the restart question
  int returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  g_run.hooks.forcedPlatform = nullptr;
  CloseHandle(held);
  EXPECT_EQ(returnValue, 1);  // the locked file stopped the run before the last statement
  EXPECT_EQ(ReadWholeFile(config), "; edited\r\n[main]\r\nmode=fast\r\nsize=1\r\n");
  EXPECT_EQ(ReadWholeFile(dir_ + "\\APP.001"), "; app\r\n[main]\r\nsize=1\r\n");
  EXPECT_EQ(ReadWholeFile("C:\\AUTOEXEC.BAT"), "SET PATH=C:\\APP;C:\\DOS\r\n");
  EXPECT_EQ(ReadWholeFile("C:\\CONFIG.SYS"), "Files=40\r\n");
  EXPECT_EQ(ReadWholeFile(dir_ + "\\LOCKED.TXT"), "locked\r\n");
  EXPECT_EQ(Count(ReadWholeFile(dir_ + "\\INSTALL.LOG"), "File Edit:"), 2u);  // APP.CFG and AUTOEXEC.BAT
}

// The system environment's Path value, saved and put back around the test.
class EnvironmentPath : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDirectory("envpath");
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_), 0);
    DWORD size = sizeof saved_;
    had_ = RegQueryValueExA(key_, "Path", nullptr, &savedType_, saved_, &size) == 0;
    savedSize_ = size;
  }
  void TearDown() override {
    if (had_) RegSetValueExA(key_, "Path", 0, savedType_, saved_, savedSize_);
    RegCloseKey(key_);
  }
  void Set(const std::string& value, DWORD type) {
    RegSetValueExA(key_, "Path", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
  std::string Get(DWORD* type) {
    char data[4096] = {};
    DWORD size = sizeof data - 1;
    RegQueryValueExA(key_, "Path", nullptr, type, reinterpret_cast<BYTE*>(data), &size);
    return data;
  }
  std::string dir_;
  HKEY key_ = nullptr;
  BYTE saved_[8192] = {};
  DWORD savedSize_ = 0;
  DWORD savedType_ = 0;
  bool had_ = false;
};

TEST_F(EnvironmentPath, AddedOnceAsExpandableText) {
  Set("C:\\WINNT\\system32;C:\\WINNT", REG_SZ);
  Trace t = RunScript(
      [&](ScriptWriter& w) {
        Call(w, "f0", {"0", "c:\\winnt"});  // there already
        Call(w, "f0", {"0", "C:\\APP"});
        Call(w, "f0", {"1", "C:\\app"});
      },
      dir_);
  EXPECT_EQ(t.marks, Marks{});
  DWORD type = 0;
  EXPECT_EQ(Get(&type), "C:\\WINNT\\system32;C:\\WINNT;C:\\APP");
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(Count(t.log, "File Edit:"), 0u);
  EXPECT_EQ(t.restart, "");

  // Longer than the engine reads: left as it is, and reported.
  std::string longValue = "%SystemRoot%;" + std::string(1100, 'P');
  Set(longValue, REG_EXPAND_SZ);
  t = RunScript([&](ScriptWriter& w) { Call(w, "f0", {"0", "C:\\APP"}); }, dir_);
  EXPECT_EQ(t.marks, Marks{"f0 failed"});
  EXPECT_EQ(Get(&type), longValue);
}

// SYSTEM.INI of the prefix, saved and put back around the test.
class SystemIni : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDirectory("sysini");
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    windows_ = windows;
    path_ = windows_ + "\\SYSTEM.INI";
    saved_ = ReadWholeFile(path_);
    copiesBefore_ = Names(windows_, "SYSTEM.0*");
  }
  void TearDown() override {
    WriteWholeFile(path_, saved_);
    for (const std::string& name : Names(windows_, "SYSTEM.0*")) {
      bool old = false;
      for (const std::string& n : copiesBefore_) old = old || n == name;
      if (!old) DeleteFileA((windows_ + "\\" + name).c_str());
    }
  }
  std::string dir_, windows_, path_, saved_;
  std::vector<std::string> copiesBefore_;
};

TEST_F(SystemIni, DeviceLinesOfThe386EnhSection) {
  WriteWholeFile(path_, "[boot]\r\nshell=x\r\n[386Enh]\r\ndevice=new.386\r\nkeep=1\r\n[mci]\r\n");
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  Trace t = RunScript([&](ScriptWriter& w) { Call(w, "f3", {"device=C:\\WINDOWS\\SYSTEM\\NEW.386"}); }, dir_);
  EXPECT_EQ(t.marks, Marks{});
  EXPECT_EQ(ReadWholeFile(path_),
            "[boot]\r\nshell=x\r\n[386Enh]\r\n;device=new.386\r\nkeep=1\r\ndevice=C:\\WINDOWS\\SYSTEM\\NEW.386\r\n"
            "[mci]\r\n");
  EXPECT_EQ(Count(t.log, "Add Device: C:\\WINDOWS\\SYSTEM\\NEW.386\r\n"), 1u);
  EXPECT_EQ(Count(t.log, "Backup Copy: " + windows_ + "\\SYSTEM.0"), 1u);
  EXPECT_EQ(t.restart, "W");

  // There already: no change. A driver without a path is logged in the system directory,
  // and a restart of the system asked for earlier stays.
  std::string before = ReadWholeFile(path_);
  t = RunScript([&](ScriptWriter& w) { Call(w, "f3", {"device=C:\\WINDOWS\\SYSTEM\\NEW.386"}); }, dir_);
  EXPECT_EQ(ReadWholeFile(path_), before);
  EXPECT_EQ(Count(t.log, "Add Device:"), 0u);
  t = RunScript(
      [&](ScriptWriter& w) {
        Call(w, "f21", {"10", "0"});
        Call(w, "f3", {"device=OTHER.386"});
      },
      dir_);
  EXPECT_EQ(Count(t.log, "Add Device: " + std::string(system) + "\\OTHER.386\r\n"), 1u);
  EXPECT_EQ(t.restart, "S");
  ClearBootFiles();
}

}  // namespace
}  // namespace tarn
