// The system actions through whole runs: fonts, attributes, closing the archive,
// self-registration on demand, the DirectX setup library and services, and the two ODBC
// steps with a driver of our own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "builder/script_writer.h"
#include "engine/actions/call_record.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "engine/script/variables.h"
#include "tests/fixtures/self_register_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_host.h"
#include "tests/wine/end_runs.h"

namespace tarn {
namespace {

using test::FixturePath;
using test::ReadWholeFile;
using test::WriteWholeFile;

// What one run left behind.
struct Outcome {
  // Stays -1 only when no run stored a result. RunBytes always overwrites it with what the host
  // call returned.
  int returnValue = -1;
  std::string errorText;
  // Variable name to its text at the end of the run. Only the names listed in g_wanted are filled,
  // so a name that was not asked for reads as an empty string through operator[].
  std::map<std::string, std::string> values;
  // Taken in the beforeRelease hook. Both INVALID_HANDLE_VALUE and a null handle count as closed.
  bool archiveOpen = false;
  int queued = -1;  // entries of the self-registration queue at the end
  // Empty unless RunOptions::logPath was set. It is read from disk only after the run has
  // returned.
  std::string log;
  // Filled by OnRecord. A later marker with the same name overwrites the earlier tick.
  std::map<std::string, DWORD> marks;  // landmark -> tick count when it was reached
};

// The hooks are plain functions with no arguments, so RunBytes passes the wanted names to ReadBack
// through this global. It is replaced on every run.
std::vector<std::string> g_wanted;
// Reset to a fresh Outcome at the start of each RunBytes, then filled during the run by OnRecord
// and ReadBack.
Outcome g_outcome;

// Installed as hooks.onRecord, so it sees every record the engine executes. Only OP_SKIPPED_TEXTS
// records are used as landmarks; their name is read as a C string starting two bytes into the
// record.
void OnRecord(const uint8_t* record) {
  if (*record == OP_SKIPPED_TEXTS) g_outcome.marks[reinterpret_cast<const char*>(record + 2)] = GetTickCount();
}

// Runs as the beforeRelease hook, while g_run still holds the variables, the error text and the
// host record. Afterwards they may be gone.
void ReadBack() {
  for (const std::string& name : g_wanted) {
    // kValueSize bytes per variable; GetVariable is told the buffer size.
    char value[kValueSize];
    GetVariable(*g_run.variables, name.c_str(), value, sizeof value);
    g_outcome.values[name] = value;
  }
  g_outcome.errorText = g_run.errorText;
  HANDLE archive = static_cast<HANDLE>(g_run.host->archiveHandle);
  g_outcome.archiveOpen = archive != INVALID_HANDLE_VALUE && archive != nullptr;
  // The self-registration queue as it stands before release, not after the engine has worked
  // through it.
  g_outcome.queued = g_run.registrationCount;
}

// Per-run settings. An empty commandLine is a normal run; the tests pass "/T" for a test run.
struct RunOptions {
  std::string commandLine;
  std::string logPath;  // the log is kept there when set
  // Null keeps the platform the engine detects itself. Otherwise it is handed to the engine
  // through hooks.forcedPlatform.
  const PlatformInfo* platform = nullptr;
};

// Writes the script into a fresh Installation and installs the three hooks. It runs TarnMain
// through the test host, then clears the hooks and reads the log. The outcome is returned by
// value, so the global can be reset by the next call.
Outcome RunBytes(const std::vector<uint8_t>& script, std::vector<std::string> wanted, const RunOptions& options) {
  test::Installation installation;
  installation.script = script;
  installation.commandLine = options.commandLine;
  // A run that sets RESTART ends with the restart question; the silent run answers it.
  installation.hostFlags |= kHostKeepSilentForRestart;
  // Both globals must be reset before the hooks are installed, or ReadBack would read names and
  // marks left from the previous run.
  g_wanted = std::move(wanted);
  g_outcome = Outcome{};
  g_run.hooks.beforeRelease = &ReadBack;
  g_run.hooks.forcedPlatform = options.platform;
  g_run.hooks.onRecord = &OnRecord;
  // Only the return value is kept from the RunResult. Everything else in Outcome comes from the
  // hooks.
  g_outcome.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  // The hooks live in the global g_run. Clearing them keeps this run's callbacks and forced
  // platform out of any later run in the same process.
  g_run.hooks.beforeRelease = nullptr;
  g_run.hooks.forcedPlatform = nullptr;
  g_run.hooks.onRecord = nullptr;
  // Read after the run because the engine writes the log while it runs, to the path RunScript put
  // into the header.
  if (!options.logPath.empty()) g_outcome.log = ReadWholeFile(options.logPath);
  return g_outcome;
}

// Builds a one-language script, lets the caller add records to it, and runs the bytes through
// RunBytes.
Outcome RunScript(const std::function<void(ScriptWriter&)>& build, std::vector<std::string> wanted = {},
                  const RunOptions& options = {}) {
  ScriptHeaderFields h;
  LanguageTexts l = test::EnglishTexts("System Actions");
  // Message 6 is the text used when a library cannot be loaded. With a missing "C:\\x\\NOSUCH.DLL"
  // the run's error text becomes "Cannot load C:\\x\\NOSUCH.DLL.", which the DirectX test checks.
  l.messages[6] = "Cannot load %s.";
  h.languages.push_back(l);
  // The engine writes its log where the script header says. This makes it the same file RunBytes
  // reads afterwards.
  h.logPath = options.logPath;
  ScriptWriter w(h);
  build(w);
  return RunBytes(w.bytes(), std::move(wanted), options);
}

// A script in the builder's language, compiled under a one-language header.
Outcome RunSource(const std::string& body, std::vector<std::string> wanted = {}, const RunOptions& options = {}) {
  CompiledSetup setup;
  BuildError error;
  std::string source = "title \"System Actions\"\n" + body;
  // The payload callback rejects every file, so a source that names a payload file fails to
  // compile. The failure is recorded and the run goes ahead with whatever setup.script holds.
  EXPECT_TRUE(CompileSetup(source, "t.tsc", [](const std::string&, PayloadFile*) { return false; }, &setup, &error))
      << error.Text();
  return RunBytes(setup.script, std::move(wanted), options);
}

// One engine call with the abort-on-true mode: a non-zero result ends the run.
Outcome RunCall(const char* function, const std::vector<std::string>& fields, std::vector<std::string> wanted = {},
                const RunOptions& options = {}) {
  // The fields are handed to AddEngineCall in the order given. With kCallAbortOnTrue, a call that
  // yields 1 ends the run with return value 1.
  return RunScript([&](ScriptWriter& w) { AddEngineCall(w, kCallAbortOnTrue, function, fields); }, std::move(wanted),
             options);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string RegistryText(HKEY root, const std::string& key, const char* name) {
  char value[1024] = "";
  DWORD size = sizeof value;
  if (RegGetValueA(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return "<none>";
  return value;
}

std::string SystemDirectory() {
  char dir[MAX_PATH];
  GetSystemDirectoryA(dir, sizeof dir);
  return dir;
}

// ---- DirectX ------------------------------------------------------------------------------

TEST(SystemActions, DirectXSetupReceivesMappedOptionsAndItsResultCounts) {
  // The directory is the library path up to its last backslash. The fixture records its current
  // directory, which must equal this one.
  std::string library = FixturePath("directx_setup.dll");
  std::string libraryDirectory = library.substr(0, library.rfind('\\'));
  std::string source = test::MakeTempDirectory("dx");
  // The fixture writes record.txt next to the source directory's result.txt when it is called. Its
  // absence means the library was never called.
  std::string record = source + "\\record.txt";
  struct Case {
    const char* what;
    const char* options;
    const char* explicitOptions;
    const char* result;           // what the library returns ("" = 0)
    const char* received;         // options it receives; null = not called
    const char* restart;
    const char* logLine;          // expected in the log; null = no DirectX line
  } cases[] = {
      {"0x40 becomes 0x200", "64", "", "", "0x200", "", nullptr},
      {"0x40 with other bits", "67", "0", "", "0x203", "", nullptr},
      {"explicit options replace them as they are", "64", "68", "", "0x44", "", nullptr},
      {"nothing asked: not called", "0", "0", "", nullptr, "", nullptr},
      {"only 0x80 and the top bits: not called", "-1073741696", "", "", nullptr, "", nullptr},
      {"1 asks for a restart", "1", "", "1", "0x1", "S", nullptr},
      {"a failure is logged", "1", "", "-7", "0x1", "", "DirectX: Could not install, error -7.\r\n"},
  };
  // Every case deletes record.txt and INSTALL.LOG first, so a file left by an earlier case cannot
  // make a later one pass.
  for (const Case& c : cases) {
    DeleteFileA(record.c_str());
    // An empty result.txt makes the fixture return 0. "1" asks for a restart; "-7" is a failure.
    WriteWholeFile(source + "\\result.txt", c.result);
    std::string log = source + "\\INSTALL.LOG";
    DeleteFileA(log.c_str());
    RunOptions options;
    options.logPath = log;
    // The fields are the option bits as decimal text, the source directory, the library path and
    // the explicit options. "67" is 0x43: the 0x40 bit becomes 0x200 and the low bits stay, giving
    // 0x203. An explicit "0" leaves the mapping in place. An explicit "68" (0x44) is passed
    // unchanged. "-1073741696" is 0xC0000080 as 32 bits: only 0x80 and the two top bits, so
    // nothing is called.
    Outcome o = RunCall("f30", {c.options, source, library, c.explicitOptions}, {"RESTART"}, options);
    EXPECT_EQ(o.returnValue, 0) << c.what;  // 0 even when the setup failed: the run goes on
    // RESTART becomes "S" only in the case where the library returned 1.
    EXPECT_EQ(o.values["RESTART"], c.restart) << c.what;
    if (c.received == nullptr) {
      EXPECT_FALSE(Exists(record)) << c.what;
    } else {
      // Called with the host window, and with the library's directory made current.
      EXPECT_EQ(ReadWholeFile(record), std::string("window=1 options=") + c.received + " current=" + libraryDirectory)
          << c.what;
    }
    // The log must hold a DirectX line exactly when a failure is expected; a successful call
    // writes none.
    bool logged = o.log.find("DirectX:") != std::string::npos;
    EXPECT_EQ(logged, c.logLine != nullptr) << c.what;
    if (c.logLine != nullptr) {
      EXPECT_NE(o.log.find(c.logLine), std::string::npos) << c.what << "\n" << o.log;
    }
  }

  // Nothing in a test run.
  DeleteFileA(record.c_str());
  RunOptions testRun;
  testRun.commandLine = "/T";
  // Same options as the restart case, but in a test run. record.txt still not existing afterwards
  // shows the library was never loaded.
  EXPECT_EQ(RunCall("f30", {"1", source, library}, {}, testRun).returnValue, 0);
  EXPECT_FALSE(Exists(record));
}

TEST(SystemActions, DirectXSetupLibraryMissingOrWithoutItsEntry) {
  std::string source = test::MakeTempDirectory("dxmissing");
  // A library that cannot be loaded is reported and gives 1: the abort-on-true call stops.
  std::string missing = source + "\\NOSUCH.DLL";
  // Run without log options. Because the call is abort-on-true, a failed load stops the run, and
  // the error text is message 6 with the path substituted.
  Outcome o = RunCall("f30", {"1", source, missing});
  EXPECT_EQ(o.returnValue, 1);
  EXPECT_EQ(o.errorText, "Cannot load " + missing + ".");

  // A library without the setup entry is logged with -999 and the run goes on.
  std::string log = source + "\\INSTALL.LOG";
  RunOptions options;
  options.logPath = log;
  // call_fixture.dll loads but has no DirectX setup entry. The engine logs -999 and returns 0, so
  // the run continues.
  o = RunCall("f30", {"1", source, FixturePath("call_fixture.dll")}, {}, options);
  EXPECT_EQ(o.returnValue, 0);
  EXPECT_NE(o.log.find("DirectX: Could not install, error -999.\r\n"), std::string::npos) << o.log;
}

TEST(SystemActions, DirectXSetupRestoresACurrentDirectoryLongerThan256) {
  // A current directory of more than 256 characters is kept and made current again.
  std::string deep = test::MakeTempDirectory("dxdeep");
  // Each step appends 21 characters. The loop ends with a length between 230 and 250, as long as
  // the temporary directory starts shorter than 230.
  while (deep.size() < 230) {
    deep += "\\" + std::string(20, 'd');
    CreateDirectoryA(deep.c_str(), nullptr);
  }
  // Appends a separator plus 256 minus the current length in letters. The total is 257 whatever
  // length the loop reached.
  deep += "\\" + std::string(256 - deep.size(), 'e');
  ASSERT_EQ(deep.size(), 257u);
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
  std::string source = test::MakeTempDirectory("dxlong");
  std::string library = FixturePath("directx_setup.dll");  // before the current directory changes
  // Twice MAX_PATH, so the 257-character directory fits when it is read back.
  char before[MAX_PATH * 2];
  GetCurrentDirectoryA(sizeof before, before);
  // The engine must save this directory before it switches to the library's directory, and restore
  // it afterwards.
  ASSERT_TRUE(SetCurrentDirectoryA(deep.c_str()));
  RunCall("f30", {"1", source, library});
  char after[MAX_PATH * 2] = "";
  GetCurrentDirectoryA(sizeof after, after);
  // The earlier directory is restored before the expectations run, so a failed check does not
  // leave the rest of the tests in the deep directory.
  SetCurrentDirectoryA(before);
  EXPECT_EQ(std::string(after), deep);
  EXPECT_TRUE(Exists(source + "\\record.txt"));  // the library was called
}

// ---- Services -----------------------------------------------------------------------------

class TestService {
 public:
  // The process id in the name keeps parallel test processes from colliding. Without rights,
  // manager_ is null, CreateServiceA then fails and installed() is false.
  TestService() : name_("TarnTest" + std::to_string(GetCurrentProcessId())) {
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    std::string program = FixturePath("tiny_service.exe");
    // A demand-start, own-process service running the fixture program. It starts only when asked,
    // so the test controls every start.
    service_ = CreateServiceA(manager_, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, program.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  }
  // Stops the service (a failure there, such as when it is not running, is ignored), deletes it
  // and closes both handles.
  ~TestService() {
    if (service_ != nullptr) {
      SERVICE_STATUS status;
      ControlService(service_, SERVICE_CONTROL_STOP, &status);
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    if (manager_ != nullptr) CloseServiceHandle(manager_);
  }
  bool installed() const { return service_ != nullptr; }
  const std::string& name() const { return name_; }
  // Waits up to ten seconds for `state`; the state it ended in.
  DWORD WaitFor(DWORD state) {
    SERVICE_STATUS status{};
    // Elapsed time is an unsigned subtraction, so a tick counter wrapping around still gives the
    // right difference.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(50)) {
      if (!QueryServiceStatus(service_, &status)) return 0;
      if (status.dwCurrentState == state) break;
    }
    return status.dwCurrentState;
  }

 private:
  std::string name_;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

TEST(SystemActions, ServiceStartsAndStopsAlsoInATestRun) {
  TestService service;
  ASSERT_TRUE(service.installed());
  RunOptions testRun;
  testRun.commandLine = "/T";
  // Start ("0") runs as a test run and stop ("1") as a normal run. Both take effect, so the
  // service step is not skipped under "/T".
  EXPECT_EQ(RunCall("f36", {"0", service.name()}, {}, testRun).returnValue, 0);
  EXPECT_EQ(service.WaitFor(SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(RunCall("f36", {"1", service.name()}).returnValue, 0);
  EXPECT_EQ(service.WaitFor(SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST(SystemActions, UnknownOrEmptyServiceNameDoesNothingAtOnce) {
  // Both an unknown name and an empty name must return 0 quickly, without the wait a real service
  // control would take.
  for (const char* name : {"TarnNoSuchService", ""}) {
    Outcome o = RunScript([&](ScriptWriter& w) {
      w.Marker("before");
      AddEngineCall(w, kCallAbortOnTrue, "f36", {"1", name});
      w.Marker("after");
    });
    EXPECT_EQ(o.returnValue, 0) << name;
    // Two marks show that both landmarks were reached, so the call did not end the run.
    ASSERT_EQ(o.marks.size(), 2u) << name;
    EXPECT_LT(o.marks["after"] - o.marks["before"], 500u) << name;  // no service wait of 750 ms
  }
}

// ---- Fonts --------------------------------------------------------------------------------

int g_fontChanges = 0;
// Counts WM_FONTCHANGE broadcasts that reach the watcher window, then leaves all messages to the
// default procedure.
LRESULT CALLBACK FontWatcher(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_FONTCHANGE) ++g_fontChanges;
  return DefWindowProcA(window, message, w, l);
}

// Creates a top-level window (never shown), so font-change broadcasts reach FontWatcher. The
// constructor zeroes the counter, so counts start from the watch's creation.
class FontWatch {
 public:
  FontWatch() {
    WNDCLASSA c{};
    c.lpfnWndProc = &FontWatcher;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "TarnFontWatch";
    RegisterClassA(&c);
    window_ = CreateWindowA("TarnFontWatch", "font watch", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                            c.hInstance, nullptr);
    g_fontChanges = 0;
  }
  ~FontWatch() { DestroyWindow(window_); }

 private:
  HWND window_ = nullptr;
};

// A font file on the host system, reached through Wine's Z: drive. The font test is skipped when
// it is missing.
constexpr const char kDejaVu[] = "Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";
constexpr const char kNtFonts[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
constexpr const char k9xFonts[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

// Does nothing when the key cannot be opened for writing. A missing value is not an error either.
void ForgetFontValue(const char* key, const std::string& name) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
  RegDeleteValueA(k, name.c_str());
  RegCloseKey(k);
}

TEST(SystemActions, FontIsAddedRecordedAndAnnounced) {
  if (!Exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font on this system";
  std::string id = std::to_string(GetCurrentProcessId());
  // The process id keeps the copied font names unique, both for the registry values and for the
  // copies.
  std::string inFonts = "TarnFonts" + id + ".ttf", inSystem = "TarnSystem" + id + ".ttf";
  std::string fontsCopy = test::WindowsDirectory() + "\\Fonts\\" + inFonts;
  std::string systemCopy = SystemDirectory() + "\\" + inSystem;
  ASSERT_TRUE(CopyFileA(kDejaVu, fontsCopy.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(kDejaVu, systemCopy.c_str(), FALSE));
  std::string registryName = "Tarn Test " + id + " (TrueType)";
  FontWatch watch;

  // In the Fonts folder: added and recorded by its bare name, and announced.
  EXPECT_EQ(RunCall("f10", {inFonts, registryName}).returnValue, 0);
  // A font in the Fonts folder is recorded by its bare file name, not by a full path.
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kNtFonts, registryName.c_str()), inFonts);
  EXPECT_EQ(g_fontChanges, 1);
  RemoveFontResourceA(inFonts.c_str());

  // Elsewhere: by its path in the system directory. The rest of the text is the name.
  std::string withSeparator = registryName + "\x7f" + "more";
  EXPECT_EQ(RunCall("f10", {inSystem, withSeparator}).returnValue, 0);
  // A font outside the Fonts folder is recorded by its full path in the system directory.
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kNtFonts, withSeparator.c_str()), systemCopy);
  EXPECT_EQ(g_fontChanges, 2);
  RemoveFontResourceA(systemCopy.c_str());
  ForgetFontValue(kNtFonts, withSeparator);

  // Without a registry name: added, nothing written, nothing announced.
  ForgetFontValue(kNtFonts, registryName);
  EXPECT_EQ(RunCall("f10", {inFonts, ""}).returnValue, 0);
  // Still 2: an empty registry name adds the font but sends no broadcast.
  EXPECT_EQ(g_fontChanges, 2);
  RemoveFontResourceA(inFonts.c_str());

  // The Windows 9x family keeps fonts under the key without " NT".
  PlatformInfo win95;
  // A forced Windows 95 platform makes the engine choose the key without " NT".
  win95.isWin9x = true;
  win95.isShell4 = true;
  RunOptions options;
  options.platform = &win95;
  EXPECT_EQ(RunCall("f10", {inFonts, registryName}, {}, options).returnValue, 0);
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, k9xFonts, registryName.c_str()), inFonts);
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kNtFonts, registryName.c_str()), "<none>");
  RemoveFontResourceA(inFonts.c_str());
  ForgetFontValue(k9xFonts, registryName);

  // A test run touches nothing.
  RunOptions testRun;
  testRun.commandLine = "/T";
  EXPECT_EQ(RunCall("f10", {inFonts, registryName}, {}, testRun).returnValue, 0);
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kNtFonts, registryName.c_str()), "<none>");
  // Three broadcasts in all: the Fonts-folder run, the system-directory run and the 9x run. The
  // test run added none.
  EXPECT_EQ(g_fontChanges, 3);  // only the 9x run above announced

  DeleteFileA(fontsCopy.c_str());
  DeleteFileA(systemCopy.c_str());
}

// ---- Attributes ---------------------------------------------------------------------------

TEST(SystemActions, AttributesOverAPattern) {
  // Wine reports the archive attribute on every file, so it is masked out where a case
  // expects it absent; where it is set on purpose it is checked.
  constexpr DWORD kArchive = FILE_ATTRIBUTE_ARCHIVE;
  struct Case {
    const char* what;
    const char* options;
    DWORD matching;      // a.dat and b.dat
    DWORD inSubfolder;   // sub\d.dat
  } cases[] = {
      {"read-only sets archive too, hidden", "3", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | kArchive, 0},
      {"without archive", "19", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0},
      {"system, subfolders too", "12", FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
  };
  for (const Case& c : cases) {
    std::string dir = test::MakeTempDirectory("attr");
    CreateDirectoryA((dir + "\\sub").c_str(), nullptr);
    for (const char* name : {"a.dat", "b.dat", "c.txt", "sub\\d.dat"}) WriteWholeFile(dir + "\\" + name, "x");
    EXPECT_EQ(RunCall("f20", {c.options, dir + "\\*.dat"}).returnValue, 0) << c.what;
    // Masks out the archive bit, which Wine reports on every file.
    auto attributes = [&](const char* name) { return GetFileAttributesA((dir + "\\" + name).c_str()) & ~kArchive; };
    EXPECT_EQ(attributes("a.dat"), c.matching & ~kArchive) << c.what;
    EXPECT_EQ(attributes("b.dat"), c.matching & ~kArchive) << c.what;
    if (c.matching & kArchive) {
      EXPECT_TRUE(GetFileAttributesA((dir + "\\a.dat").c_str()) & kArchive) << c.what;
    }
    // c.txt does not match *.dat, so no case may touch it.
    EXPECT_EQ(attributes("c.txt"), 0u) << c.what;
    EXPECT_EQ(attributes("sub\\d.dat"), c.inSubfolder) << c.what;
    // Restores normal attributes after each case, so read-only, hidden or system files are not
    // left in the temporary directories.
    for (const char* name : {"a.dat", "b.dat", "sub\\d.dat"}) {
      SetFileAttributesA((dir + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }

  // A test run changes nothing; a pattern in a missing directory is no error.
  std::string dir = test::MakeTempDirectory("attrtest");
  WriteWholeFile(dir + "\\a.dat", "x");
  RunOptions testRun;
  testRun.commandLine = "/T";
  EXPECT_EQ(RunCall("f20", {"3", dir + "\\*.dat"}, {}, testRun).returnValue, 0);
  // In a test run the matching file keeps no attribute apart from the masked archive bit.
  EXPECT_EQ(GetFileAttributesA((dir + "\\a.dat").c_str()) & ~kArchive, 0u);
  // The pattern's directory does not exist, and the call still returns 0.
  EXPECT_EQ(RunCall("f20", {"3", dir + "\\missing\\*.dat"}).returnValue, 0);
}

// ---- Closing the archive ------------------------------------------------------------------

TEST(SystemActions, ClosingTheArchiveOutsideATestRun) {
  // archiveOpen is read in the beforeRelease hook. In a normal run f28 has closed the handle by
  // then; in a test run the handle stays open.
  EXPECT_FALSE(RunCall("f28", {}).archiveOpen);
  RunOptions testRun;
  testRun.commandLine = "/T";
  EXPECT_TRUE(RunCall("f28", {}, {}, testRun).archiveOpen);
}

// ---- Self-registration on demand ----------------------------------------------------------

std::string Registration(const std::string& name) {
  return RegistryText(HKEY_CURRENT_USER, TARN_FIXTURE_REGISTRATION_KEY, name.c_str());
}

TEST(SystemActions, SelfRegistrationQueuedThenRegisteredOnDemand) {
  std::string dir = test::MakeTempDirectory("f29");
  // A program that registers itself (libraries need the archive's registration program).
  std::string library = "app" + std::to_string(GetCurrentProcessId()) + "f29.exe";
  std::string libraryPath = dir + "\\" + library;
  ASSERT_TRUE(CopyFileA(FixturePath("registering_app.exe").c_str(), libraryPath.c_str(), FALSE));
  WriteWholeFile(dir + "\\notes.txt", "plain text");

  // Queued: the program (it begins with "MZ"), not the text file; the queue waits for the
  // end of the run.
  Outcome o = RunScript([&](ScriptWriter& w) {
    AddEngineCall(w, kCallPlain, "f29", {"1", libraryPath});
    AddEngineCall(w, kCallPlain, "f29", {"1", dir + "\\notes.txt"});
  });
  // The queue is read in the beforeRelease hook, so the program is still queued there. The
  // registry check below, made after the run, shows it was registered later.
  EXPECT_EQ(o.queued, 1);
  EXPECT_NE(Registration(library), "<none>");  // registered by the end of the run

  // Registered on demand, with a title or without, also in a test run.
  for (const char* title : {"Registering", ""}) {
    // Removes the record left by the earlier run, so the next check shows that this run registered
    // the program.
    RegDeleteKeyValueA(HKEY_CURRENT_USER, TARN_FIXTURE_REGISTRATION_KEY, library.c_str());
    RunOptions testRun;
    testRun.commandLine = "/T";
    o = RunScript(
        [&](ScriptWriter& w) {
          AddEngineCall(w, kCallPlain, "f29", {"1", libraryPath});
          // "0" with a title, or an empty title, works through the queue at once. Afterwards
          // queued is 0 even though this is a test run.
          AddEngineCall(w, kCallPlain, "f29", {"0", title});
          w.Marker("after");
        },
        {}, testRun);
    EXPECT_EQ(o.queued, 0) << title;
    EXPECT_NE(Registration(library), "<none>") << title;
  }
}

// ---- ODBC ---------------------------------------------------------------------------------

constexpr uint8_t kThroughOdbccp32 = 0x02;
constexpr uint8_t kSystemSource = 0x04;
constexpr const char kDriverKey[] = "Software\\ODBC\\ODBCINST.INI\\";
constexpr const char kSourceKey[] = "Software\\ODBC\\ODBC.INI\\";

// The record holds a flag byte for using odbccp32, the two variable names MGR and DRV that receive
// directories, and the driver items.
void AddInstallDriver(ScriptWriter& w, bool odbccp32, const std::string& driverItems) {
  w.Record(OP_ODBC_INSTALL_DRIVER).U8(odbccp32 ? 1 : 0).Str("MGR").Str("DRV").Str(driverItems).Finish();
}
// The record holds the flag byte (kThroughOdbccp32, kSystemSource), the driver name and the
// 0x7F-separated attributes.
void AddConfigSource(ScriptWriter& w, uint8_t flags, const std::string& driver, const std::string& attributes) {
  w.Record(OP_ODBC_CONFIG_SOURCE).U8(flags).Str(driver).Str(attributes).Finish();
}

// The fixture driver, installed where the driver step says drivers belong (the system
// directory), and its description, each item ended by 0x7F.
class FixtureDriver {
 public:
  // Name and file carry the tag and process id. A failed copy is not checked here; the tests catch
  // it through the registry values.
  explicit FixtureDriver(const char* tag)
      : name_("Tarn " + std::string(tag) + " Driver " + std::to_string(GetCurrentProcessId())),
        file_("TarnOdbc" + std::string(tag) + std::to_string(GetCurrentProcessId()) + ".dll") {
    CopyFileA(FixturePath("odbc_driver.dll").c_str(), path().c_str(), FALSE);
  }
  // Removes the driver file, the driver's key and its entry in the "ODBC Drivers" list.
  ~FixtureDriver() {
    DeleteFileA(path().c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key().c_str());
    HKEY drivers;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI\\ODBC Drivers", 0, KEY_SET_VALUE, &drivers) ==
        ERROR_SUCCESS) {
      RegDeleteValueA(drivers, name_.c_str());
      RegCloseKey(drivers);
    }
  }
  const std::string& name() const { return name_; }
  std::string path() const { return SystemDirectory() + "\\" + file_; }
  std::string key() const { return std::string(kDriverKey) + name_; }
  // For tag "Install" and process 42: "Tarn Install Driver 42", then
  // "Driver=TarnOdbcInstall42.dll", "Setup=TarnOdbcInstall42.dll" and "APILevel=0", each ended by
  // 0x7F.
  std::string items() const {
    return name_ + "\x7f" + "Driver=" + file_ + "\x7f" + "Setup=" + file_ + "\x7f" + "APILevel=0\x7f";
  }

 private:
  std::string name_;
  std::string file_;
};

TEST(SystemActions, OdbcDriverInstalledWithItsDirectories) {
  FixtureDriver driver("Install");
  Outcome o = RunScript([&](ScriptWriter& w) { AddInstallDriver(w, true, driver.items()); },
                        {"MGR", "DRV", "INSTALL_RESULT"});
  // Both variables receive the system directory, and an empty INSTALL_RESULT marks success.
  EXPECT_EQ(o.values["MGR"], SystemDirectory());
  EXPECT_EQ(o.values["DRV"], SystemDirectory());
  EXPECT_EQ(o.values["INSTALL_RESULT"], "");
  // The items give only the file name, but the registry records the full path in the system
  // directory.
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, driver.key(), "Driver"), driver.path());
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, driver.key(), "APILevel"), "0");
  // Removed so the test run below can show that it writes nothing.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, driver.key().c_str());

  // A test run fills both variables with the system directory and installs nothing.
  RunOptions testRun;
  testRun.commandLine = "/T";
  o = RunScript([&](ScriptWriter& w) { AddInstallDriver(w, true, driver.items()); }, {"MGR", "DRV"}, testRun);
  EXPECT_EQ(o.values["MGR"], SystemDirectory());
  EXPECT_EQ(o.values["DRV"], SystemDirectory());
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, driver.key(), "Driver"), "<none>");

  // Without the installer library nothing is done, and the script can see it.
  o = RunScript([&](ScriptWriter& w) { AddInstallDriver(w, false, driver.items()); }, {"INSTALL_RESULT"});
  // With the flag byte 0, no installer library is used. INSTALL_RESULT becomes "E" and nothing is
  // registered.
  EXPECT_EQ(o.values["INSTALL_RESULT"], "E");
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, driver.key(), "Driver"), "<none>");
}

TEST(SystemActions, OdbcSourceAddedThenConfigured) {
  std::string id = std::to_string(GetCurrentProcessId());
  FixtureDriver driver("Source");
  RunScript([&](ScriptWriter& w) { AddInstallDriver(w, true, driver.items()); });
  // Configuring a source needs the driver's Setup value, so the test stops here if the driver step
  // failed.
  ASSERT_EQ(RegistryText(HKEY_LOCAL_MACHINE, driver.key(), "Setup"), driver.path());

  struct Case {
    const char* what;
    uint8_t flags;
    HKEY root;
  } cases[] = {
      {"user source", kThroughOdbccp32, HKEY_CURRENT_USER},
      {"system source", kThroughOdbccp32 | kSystemSource, HKEY_LOCAL_MACHINE},
  };
  for (const Case& c : cases) {
    // The suffix keeps the user source and the system source apart.
    std::string source = std::string("TarnSource") + id + (c.root == HKEY_LOCAL_MACHINE ? "S" : "U");
    std::string key = kSourceKey + source;
    RegDeleteTreeA(c.root, key.c_str());
    // The attributes are expanded before they are handed over.
    for (const char* database : {"first", "second"}) {
      // %WIN% must be expanded before the attributes reach the installer. With "first" the stored
      // Database value is the Windows directory followed by "\\first".
      std::string attributes = "DSN=" + source + "\x7f" + "Database=%WIN%\\" + database + "\x7f";
      Outcome o =
          RunScript([&](ScriptWriter& w) { AddConfigSource(w, c.flags, driver.name(), attributes); }, {"INSTALL_RESULT"});
      EXPECT_EQ(o.values["INSTALL_RESULT"], "") << c.what << " " << database;
      EXPECT_EQ(RegistryText(c.root, key, "Database"), test::WindowsDirectory() + "\\" + database) << c.what;
    }
    // The second run found the source and configured it.
    DWORD configured = 0, size = sizeof configured;
    RegGetValueA(c.root, key.c_str(), "Configured", RRF_RT_REG_DWORD, nullptr, &configured, &size);
    EXPECT_EQ(configured, 1u) << c.what;
    RegDeleteTreeA(c.root, key.c_str());
  }
}

TEST(SystemActions, OdbcSourceFailuresAreVisibleToTheScript) {
  struct Case {
    const char* what;
    uint8_t flags;
    const char* driver;
    const char* expected;
  } cases[] = {
      {"unknown driver: the installer's message and code", kThroughOdbccp32, "Tarn No Such Driver", nullptr},
      {"no installer library", 0, "Tarn No Such Driver", "E"},
  };
  for (const Case& c : cases) {
    Outcome o = RunScript([&](ScriptWriter& w) { AddConfigSource(w, c.flags, c.driver, "DSN=TarnNoSource\x7f"); },
                    {"INSTALL_RESULT"});
    std::string result = o.values["INSTALL_RESULT"];
    if (c.expected != nullptr) {
      EXPECT_EQ(result, c.expected) << c.what;
    } else {
      // "message (code)": a text, a blank, the code in parentheses.
      size_t open = result.rfind(" (");
      ASSERT_NE(open, std::string::npos) << c.what << ": " << result;
      EXPECT_GT(open, 0u) << result;
      EXPECT_EQ(result.back(), ')') << result;
      EXPECT_NE(std::atoi(result.c_str() + open + 2), 0) << result;
    }
    // Neither failure may leave a source behind under the user key.
    EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, std::string(kSourceKey) + "TarnNoSource", "DSN"), "<none>");
  }
  // A test run skips the step.
  RunOptions testRun;
  testRun.commandLine = "/T";
  Outcome o = RunScript([&](ScriptWriter& w) { AddConfigSource(w, kThroughOdbccp32, "Tarn No Such Driver", "DSN=X\x7f"); },
                  {"INSTALL_RESULT"}, testRun);
  // A test run leaves INSTALL_RESULT empty, which is also what success looks like.
  EXPECT_EQ(o.values["INSTALL_RESULT"], "");
}

// ---- The builder's statements --------------------------------------------------------------

TEST(SystemActions, BuilderStatementsRunAsWritten) {
  std::string dir = test::MakeTempDirectory("stmts");
  WriteWholeFile(dir + "\\a.dat", "x");
  FixtureDriver driver("Stmt");
  std::string source = "TarnStmt" + std::to_string(GetCurrentProcessId());
  std::string key = kSourceKey + source;
  RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
  // The bare file name of the driver, as the driver statement expects it.
  std::string file = driver.path().substr(driver.path().rfind('\\') + 1);
  // The statements run in order in one run. odbc-driver sets MGR before odbc-source expands %MGR%,
  // so Database receives the system directory.
  std::string body = "attributes \"" + dir + "\\*.dat\" read-only hidden no-archive\n" +
                     "service stop \"TarnNoSuchService\"\n" +
                     "odbc-driver MGR DRV \"" + driver.name() + "\" \"Driver=" + file + "\" \"Setup=" + file + "\"\n" +
                     "odbc-source \"" + driver.name() + "\" \"DSN=" + source + "\" \"Database=%MGR%\"\n";
  Outcome o = RunSource(body, {"MGR", "DRV", "INSTALL_RESULT"});
  EXPECT_EQ(o.returnValue, 0);
  // The no-archive keyword keeps archive off. The mask drops the archive bit Wine reports anyway.
  EXPECT_EQ(GetFileAttributesA((dir + "\\a.dat").c_str()) & ~FILE_ATTRIBUTE_ARCHIVE,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(o.values["DRV"], SystemDirectory());
  EXPECT_EQ(o.values["INSTALL_RESULT"], "");
  EXPECT_EQ(RegistryText(HKEY_CURRENT_USER, key, "Database"), SystemDirectory());
  SetFileAttributesA((dir + "\\a.dat").c_str(), FILE_ATTRIBUTE_NORMAL);
  RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());

  // An unknown driver: the installer's message and its code.
  o = RunSource("odbc-source \"Tarn No Such Driver\" \"DSN=x\"", {"INSTALL_RESULT"});
  // The installer's message for an unknown driver, with its code in parentheses, reaches
  // INSTALL_RESULT unchanged.
  EXPECT_EQ(o.values["INSTALL_RESULT"], "Component not found (6)");
}

}  // namespace
}  // namespace tarn
