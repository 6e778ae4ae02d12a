// The system checks and queries through whole runs: conditions, file and program tests,
// free space, INI, registry and environment values, the searches, the administrator check
// with and without the installation's support library, and the wait dialog on screen.
#include <gtest/gtest.h>
#include <windows.h>
#undef MessageBox  // the script writer's record helper, not the Windows macro

#include <atomic>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "builder/script_language.h"
#include "builder/script_writer.h"
#include "engine/actions/call_record.h"
#include "engine/actions/system_checks.h"
#include "engine/entry/run_state.h"
#include "engine/script/variables.h"
#include "engine/ui/search_dialog.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/small_drive.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_host.h"
#include "tests/wine/end_runs.h"

namespace tarn {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// Saves what the screen shows of `window` as a PNG file.
void SavePicture(HWND window, const std::string& path) {
  // Paints the window before reading the screen, so the picture shows its current contents; the
  // rectangle read is the window's own rectangle in screen coordinates.
  test::PaintNow(window);
  RECT r;
  GetWindowRect(window, &r);
  EXPECT_TRUE(test::WritePng(path, test::ReadScreen(r)));
}

// One run's results. The hooks below fill it, and RunChecks returns it; returnValue keeps -1 until
// RunChecks stores the run's result.
struct Outcome {
  int returnValue = -1;
  // The texts of OP_SKIPPED_TEXTS records, in the order the run reported them; the Marker
  // statements in the tests produce these.
  std::vector<std::string> marks;
  // Each wanted variable's name mapped to its value as read just before release.
  std::map<std::string, std::string> values;
  std::string errorText;
  uint32_t totalSize = 0;
};

// Decides how RunChecks builds the installation, and which variables the hooks set at start-up and
// read at the end.
struct RunOptions {
  std::map<std::string, std::string> presets;  // variables set after start-up
  std::vector<std::string> wanted;             // variables read before the end
  bool silent = true;
  // Copied into installation.hostFlags; FreeSpace ORs 0x10000 into it for its installed-bytes
  // case.
  uint32_t hostFlags = 2;
  // Passed on as hooks.forcedPlatform and read during the run, so it must outlive the run; callers
  // point it at static objects.
  const PlatformInfo* platform = nullptr;
};

// The hooks are functions without a context argument, so they reach the current run's options and
// results through these two globals; only one run at a time can use them.
RunOptions g_options;
Outcome g_outcome;

// Sets each preset once the run's variables exist, so scripted calls such as f23 find MAINDIR
// already pointing at the test directory.
void AfterStartUp() {
  for (const auto& [name, value] : g_options.presets) SetVariable(*g_run.variables, name.c_str(), value.c_str());
}
// Only records whose first byte is OP_SKIPPED_TEXTS count as marks; their text is read as a C
// string starting at the third byte.
void OnRecord(const uint8_t* record) {
  if (*record == OP_SKIPPED_TEXTS) g_outcome.marks.push_back(reinterpret_cast<const char*>(record + 2));
}
// Copies every wanted variable, the error text and the header's total size into g_outcome before
// the run's state goes away.
void BeforeRelease() {
  for (const std::string& name : g_options.wanted) {
    char value[kWorkBufferSize];
    GetVariable(*g_run.variables, name.c_str(), value, sizeof value);
    g_outcome.values[name] = value;
  }
  g_outcome.errorText = g_run.errorText;
  g_outcome.totalSize = g_run.header.totalSize;
}

// Builds a one-language script with `build`, runs it through TarnMain with the hooks installed,
// and returns what the hooks collected. `build` finishes before the run starts, so any expected
// list it fills is complete by the time the caller compares results.
Outcome RunChecks(const std::function<void(ScriptWriter&)>& build, RunOptions options = {}) {
  ScriptHeaderFields h;
  LanguageTexts l = test::EnglishTexts("Checks");
  // With a count of 12 and drive C this yields "12 KB missing on C:"; FreeSpace compares the part
  // from " KB" on.
  l.messages[11] = "%lu KB missing on %c:";
  // The title of the free-space question; FreeSpaceAsksRetryOrIgnore looks for a box with this
  // title.
  l.messages[18] = "Space";
  h.languages.push_back(l);
  ScriptWriter w(h);
  build(w);
  test::Installation installation;
  installation.script = w.bytes();
  installation.silent = options.silent ? 1 : 0;
  installation.hostFlags = options.hostFlags;
  // Silent and hostFlags are copied out first. Then the options are moved into the global that the
  // hooks read, and the outcome of any earlier run is cleared.
  g_options = std::move(options);
  g_outcome = Outcome{};
  // Clears hooks left over from an earlier run, such as a forced platform, before setting this
  // run's four hooks.
  g_run.hooks = RunHooks{};
  g_run.hooks.afterStartUp = &AfterStartUp;
  g_run.hooks.onRecord = &OnRecord;
  g_run.hooks.beforeRelease = &BeforeRelease;
  g_run.hooks.forcedPlatform = g_options.platform;
  g_outcome.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  // Resets the hooks so that tests which call RunInstallation directly, later on, inherit none of
  // them.
  g_run.hooks = RunHooks{};
  return g_outcome;
}

// Whether `function` with `fields` returns non-zero, through an "if call" block.
bool Holds(const char* function, const std::vector<std::string>& fields, RunOptions options = {}) {
  // The body marks "true" only when the condition call returns non-zero; an empty mark list means
  // false.
  Outcome o = RunChecks(
      [&](ScriptWriter& w) {
        AddEngineCall(w, kCallIf, function, fields);
        w.Marker("true");
        w.End();
      },
      std::move(options));
  return o.marks == std::vector<std::string>{"true"};
}

// The values of `wanted` after one plain call of `function`.
std::map<std::string, std::string> Query(const char* function, const std::vector<std::string>& fields,
                                         std::vector<std::string> wanted, RunOptions options = {}) {
  // Replaces any `wanted` list the caller put in `options`.
  options.wanted = std::move(wanted);
  return RunChecks([&](ScriptWriter& w) { AddEngineCall(w, kCallPlain, function, fields); }, std::move(options)).values;
}

// isWin9x is always the opposite of isWinNT; isWin98 is taken as given.
PlatformInfo Platform(bool nt, bool win98) {
  PlatformInfo p;
  p.isWinNT = nt;
  p.isWin9x = !nt;
  p.isWin98 = win98;
  return p;
}

TEST(SystemChecks, ConditionCodesWithAndWithoutTheSenseBit) {
  static const PlatformInfo win98 = Platform(false, true);
  static const PlatformInfo nt = Platform(true, false);
  const struct {
    const char* code;
    const PlatformInfo* platform;
    bool expected;
  } cases[] = {
      {"224", &win98, true},   // condition 32 (Windows 98), sense set
      {"192", &win98, false},  // the same, sense clear
      {"224", &nt, false},
      {"33", &nt, true},       // at least 16 colour bits: the test display has 24
      {"1", &nt, false},
      {"34", &nt, true},       // at least 24 bits
      {"43", &nt, true},       // 1024 x 768
      {"227", &nt, false},     // 1280 x 1024 is more than the display has
      {"45", &nt, true},       // at least 1 MB of memory
      {"32", &nt, true},       // condition 0: Windows NT
      {"63", &win98, true},    // administrator rights outside the NT family
      {"36", &nt, false},      // condition 4: never
      {"3", &nt, false},       // condition 3 is always true; the sense is clear
      // The test platform reports no wave and no MIDI output devices: the sound
      // conditions can only be seen in their false form.
      {"60", &nt, false},
      {"28", &nt, true},
      {"62", &nt, false},
  };
  // One run for each platform, every code in a block of its own.
  for (const PlatformInfo* platform : {&win98, &nt}) {
    // Each platform gets its own run and its own expected list.
    RunOptions options;
    options.platform = platform;
    std::vector<std::string> expected;
    Outcome o = RunChecks(
        [&](ScriptWriter& w) {
          for (const auto& c : cases) {
            // Only the codes for this platform go into this run's script; expected records, in
            // script order, the codes whose block should mark.
            if (c.platform != platform) continue;
            AddEngineCall(w, kCallIf, "f12", {c.code});
            w.Marker(c.code);
            w.End();
            if (c.expected) expected.push_back(c.code);
          }
        },
        options);
    // The platform name in the message tells the two runs apart on failure.
    EXPECT_EQ(o.marks, expected) << (platform == &nt ? "NT" : "Windows 98");
  }
}

TEST(SystemChecks, TheConditionsMessageShowsOnlyWhenItHolds) {
  RunOptions options;
  options.silent = false;
  {
    // The watcher answers boxes titled "Colours" and counts them. A box is expected only when the
    // condition holds: one box here, none in the block below.
    test::BoxWatcher watcher("Colours");
    EXPECT_TRUE(Holds("f12", {"33", "This display has enough colours.", "Colours"}, options));
    EXPECT_EQ(watcher.answered(), 1);
  }
  {
    test::BoxWatcher watcher("Colours");
    EXPECT_FALSE(Holds("f12", {"1", "Not shown.", "Colours"}, options));
    EXPECT_EQ(watcher.answered(), 0);
  }
}

TEST(SystemChecks, FilesDirectoriesAndWritableDirectories) {
  std::string dir = test::MakeTempDirectory("checks");
  std::string file = dir + "\\present.txt";
  WriteWholeFile(file, "x");
  const struct {
    const char* options;
    std::string path;
    bool expected;
  } cases[] = {
      {"0", file, true},          {"0", dir, true},           {"0", dir + "\\absent", false},
      {"1", dir + "\\absent", true}, {"1", file, false},
      {"64", dir, false},         {"65", dir, true},          {"64", file, true},
      {"65", file, false},        {"64", dir + "\\pres*.txt", true},
      {"128", dir, false},        // writable: no probe file left behind
      {"128", "Z:\\proc", true},  // files cannot be created there: read-only media
      {"192", file, false},       {"193", file, false},
  };
  std::vector<std::string> expected;
  Outcome o = RunChecks([&](ScriptWriter& w) {
    // Each case marks with its index, so a mismatch names the failing case.
    for (size_t i = 0; i < std::size(cases); ++i) {
      AddEngineCall(w, kCallIf, "f19", {cases[i].options, cases[i].path});
      w.Marker(std::to_string(i));
      w.End();
      if (cases[i].expected) expected.push_back(std::to_string(i));
    }
  });
  EXPECT_EQ(o.marks, expected);
  // The "128" case on dir must leave no probe file of this name behind.
  EXPECT_FALSE(test::Exists(dir + "\\ZERVINST.%$D"));
}

TEST(SystemChecks, ARunningProgram) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  char command[] = "notepad.exe";
  ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  // Waits up to 10 s for notepad to reach idle input, so the checks that follow find it running.
  WaitForInputIdle(process.hProcess, 10000);
  EXPECT_TRUE(Holds("f19", {"129", "NOTEPAD.EXE"}));
  // Upper- and lower-case forms of the same name both match.
  EXPECT_TRUE(Holds("f19", {"129", "notepad.exe"}));
  EXPECT_FALSE(Holds("f19", {"129", "notepad_not_running.exe"}));
  // The process-status library finds it too: the system's own, or it when the path given
  // names nothing loadable.
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  // Given the path of the system's psapi.dll.
  EXPECT_TRUE(IsModuleRunningByStatusLibrary("Notepad.exe", (std::string(system) + "\\psapi.dll").c_str()));
  // Given a path to a library that does not exist, the check still finds the process.
  EXPECT_TRUE(IsModuleRunningByStatusLibrary("NOTEPAD.EXE", "C:\\absent\\psapi.dll"));
  EXPECT_FALSE(IsModuleRunningByStatusLibrary("notepad_not_running.exe", ""));
  TerminateProcess(process.hProcess, 0);
  // Waits for the process to end, so the final check sees it gone.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_FALSE(Holds("f19", {"129", "notepad.exe"}));
}

TEST(SystemChecks, TheCancelOfAFileTestsMessageEndsTheRun) {
  std::string dir = test::MakeTempDirectory("checks_cancel");
  RunOptions options;
  options.silent = false;
  // Options 0x06: the message offers cancelling; Cancel and the leave question's first
  // button ("message 35") end the run as cancelled.
  std::thread user([] {
        // Plays the user. Each loop polls up to 400 times at 25 ms, about 10 s, and then gives up,
        // so join returns even if no box ever appears.
        for (int i = 0; i < 400; ++i) {
          HWND box = FindWindowA("#32770", "Old version");
          if (box != nullptr && IsWindowVisible(box)) {
            Sleep(200);
            // Waits 200 ms after the box becomes visible, then posts a click to control 2, the
            // box's Cancel button.
            PostMessageA(GetDlgItem(box, 2), BM_CLICK, 0, 0);
            break;
          }
          Sleep(25);
        }
        for (int i = 0; i < 400; ++i) {
          HWND box = nullptr;
          // The second box's title is not known, so every top-level dialog is scanned for item
          // 1005 reading "message 31"; the first visible match gets a click on control 3.
          while ((box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
            char text[256] = "";
            GetDlgItemTextA(box, 1005, text, sizeof text);
            if (std::string(text) == "message 31" && IsWindowVisible(box)) {
              Sleep(200);
              PostMessageA(GetDlgItem(box, 3), BM_CLICK, 0, 0);
              return;
            }
          }
          Sleep(25);
        }
  });
  Outcome o = RunChecks(
      [&](ScriptWriter& w) {
        AddEngineCall(w, kCallPlain, "f19", {"6", dir, "An old version is installed.", "Old version"});
        w.Marker("after");
      },
      options);
  user.join();
  // "after" is never marked, because the call ended the run.
  EXPECT_EQ(o.marks, std::vector<std::string>{});
  EXPECT_NE(o.returnValue, 0);
}

// A table asking for `kb` KB on the drive of the temporary directory, in every class.
std::string SpaceTable(const std::string& kb) {
  // SpaceTable("1") gives "MAINDIR\t0 1000,1,1,1,1,1,1,1": 1000 followed by seven copies of kb.
  std::string sizes = "1000";
  for (int i = 0; i < 7; ++i) sizes += "," + kb;
  return "MAINDIR\t0 " + sizes;
}

TEST(SystemChecks, FreeSpace) {
  std::string dir = test::MakeTempDirectory("space");
  RunOptions options;
  // RESULT starts as "before", so the test can see that a successful check empties it.
  options.presets = {{"MAINDIR", dir}, {"RESULT", "before"}};
  options.wanted = {"RESULT"};
  // Enough space: 0, the result emptied.
  Outcome o = RunChecks([&](ScriptWriter& w) { AddEngineCall(w, kCallAbortOnTrue, "f23", {"0", "0", "RESULT", SpaceTable("1")}); w.Marker("after"); }, options);
  EXPECT_EQ(o.marks, std::vector<std::string>{"after"});
  EXPECT_EQ(o.values["RESULT"], "");
  // Too little, silent, with 0x01: ignored.
  o = RunChecks([&](ScriptWriter& w) { AddEngineCall(w, kCallAbortOnTrue, "f23", {"1", "0", "RESULT", SpaceTable("4000000000")}); w.Marker("after"); }, options);
  EXPECT_EQ(o.marks, std::vector<std::string>{"after"});
  EXPECT_EQ(o.values["RESULT"], "I");
  // Too little, silent, without 0x01: 1, and the message is the run's error text.
  o = RunChecks([&](ScriptWriter& w) { AddEngineCall(w, kCallAbortOnTrue, "f23", {"0", "0", "RESULT", SpaceTable("4000000000")}); w.Marker("after"); }, options);
  EXPECT_EQ(o.marks, std::vector<std::string>{});
  EXPECT_EQ(o.returnValue, 1);
  char drive = static_cast<char>(std::toupper(dir[0]));
  // Only the text from " KB" on is compared, because the number before it depends on the drive's
  // current free space.
  EXPECT_EQ(o.errorText.substr(o.errorText.find(" KB")), std::string(" KB missing on ") + drive + ":");
  // In installed-bytes progress the total is the items' bytes less N.
  options.hostFlags = 2 | 0x10000;
  o = RunChecks([&](ScriptWriter& w) { AddEngineCall(w, kCallPlain, "f23", {"0", "300", "", SpaceTable("1")}); }, options);
  // Traced: the table's 1000 less the 300 passed as the second field gives 700.
  EXPECT_EQ(o.totalSize, 700u);
}

// On a real small drive (256 KiB): what fits passes, what does not is reported with the
// drive's letter.
TEST(SystemChecks, FreeSpaceOnASmallDrive) {
  test::SmallDrive drive('U');
  // The test is skipped, not failed, when the drive could not be set up.
  if (!drive.ready()) GTEST_SKIP() << "no small drive U: (mounting needs root)";
  RunOptions options;
  options.presets = {{"MAINDIR", drive.root()}};
  options.wanted = {"RESULT"};
  // 64 KB fits on the 256 KiB drive; 1024 KB is four times the drive's size.
  for (const auto& [kb, fits] : std::vector<std::pair<std::string, bool>>{{"64", true}, {"1024", false}}) {
    Outcome o = RunChecks([&](ScriptWriter& w) { AddEngineCall(w, kCallAbortOnTrue, "f23", {"0", "0", "RESULT", SpaceTable(kb)}); w.Marker("after"); }, options);
    EXPECT_EQ(o.marks, fits ? std::vector<std::string>{"after"} : std::vector<std::string>{}) << kb;
    if (!fits) {
      EXPECT_NE(o.errorText.find(" KB missing on U:"), std::string::npos) << o.errorText;
    }
  }
}

TEST(SystemChecks, FreeSpaceAsksRetryOrIgnore) {
  std::string dir = test::MakeTempDirectory("space_ask");
  RunOptions options;
  options.silent = false;
  options.presets = {{"MAINDIR", dir}};
  options.wanted = {"RESULT"};
  // Clicking control 3 should store "R" and control 2 "I"; in both cases the call leaves the run
  // going, so "after" is marked.
  for (const auto& [button, expected] : std::vector<std::pair<int, std::string>>{{3, "R"}, {2, "I"}}) {
    // Copied into a plain variable because structured bindings cannot be captured by a lambda
    // before C++20.
    int pressed = button;
    std::thread user([pressed] {
      for (int i = 0; i < 400; ++i) {
        HWND box = FindWindowA("#32770", "Space");
        if (box != nullptr && IsWindowVisible(box)) {
          Sleep(200);
          PostMessageA(GetDlgItem(box, pressed), BM_CLICK, 0, 0);
          return;
        }
        Sleep(25);
      }
    });
    Outcome o = RunChecks([&](ScriptWriter& w) { AddEngineCall(w, kCallAbortOnTrue, "f23", {"0", "0", "RESULT", SpaceTable("4000000000")}); w.Marker("after"); }, options);
    user.join();
    EXPECT_EQ(o.values["RESULT"], expected) << button;
    EXPECT_EQ(o.marks, std::vector<std::string>{"after"}) << button;
  }
}

TEST(SystemChecks, IniRegistryEnvironmentAndSystemDirectory) {
  std::string dir = test::MakeTempDirectory("queries");
  std::string ini = dir + "\\app.ini";
  WriteWholeFile(ini, "[Install]\r\nPath=C:\\Program Files\\App\\app.exe\r\n");
  HKEY key;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\TarnChecksTest", &key), ERROR_SUCCESS);
  // 22 bytes are the 21 characters of the path plus its terminating null.
  RegSetValueExA(key, "Home", 0, REG_SZ, reinterpret_cast<const BYTE*>("D:\\Apps\\Tool\\tool.exe"), 22);
  RegCloseKey(key);
  SetEnvironmentVariableA("TARN_CHECK_ENV", "E:\\Env\\bin\\run.exe");
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);

  const struct {
    const char* function;
    std::vector<std::string> fields;
    const char* expected;
  } cases[] = {
      {"f8", {"0", "V", ini, "Install", "Path", "none"}, "C:\\Program Files\\App\\app.exe"},
      {"f8", {"1", "V", ini, "Install", "Path", "none"}, "C:\\Program Files\\App"},
      {"f8", {"1", "V", ini, "Install", "Missing", "C:\\De\\fault"}, "C:\\De\\fault"},  // default uncut
      {"f8", {"0", "V", dir + "\\absent.ini", "Install", "Path", "none"}, "none"},
      {"f9", {"2", "V", "Software\\TarnChecksTest", "none", "Home"}, "D:\\Apps\\Tool\\tool.exe"},
      {"f9", {"3", "V", "Software\\TarnChecksTest", "none", "Home"}, "D:\\Apps\\Tool"},
      {"f9", {"2", "V", "Software\\TarnChecksTest", "none", "Absent"}, "none"},
      {"f9", {"10", "V", "Software\\TarnChecksTest", "none", "Home"}, "none"},  // root 5 does not exist
      {"f9", {"-2", "V", "Software\\TarnChecksTest", "none", "Home"}, "none"},
      {"f17", {"0", "V", "TARN_CHECK_ENV", "none"}, "E:\\Env\\bin\\run.exe"},
      {"f17", {"1", "V", "TARN_CHECK_ENV", "none"}, "E:\\Env\\bin"},
      {"f17", {"1", "V", "TARN_CHECK_ABSENT", "C:\\x\\y"}, "C:\\x\\y"},
      {"f11", {"V"}, system},
  };
  // One run: case i answers into variable Vi.
  RunOptions options;
  // Case i answers into Vi, so a single run covers every case.
  for (size_t i = 0; i < std::size(cases); ++i) options.wanted.push_back("V" + std::to_string(i));
  Outcome o = RunChecks(
      [&](ScriptWriter& w) {
        for (size_t i = 0; i < std::size(cases); ++i) {
          std::vector<std::string> fields = cases[i].fields;
          // f11 takes the variable as its only field; the others take it as their second field,
          // after the options.
          fields[cases[i].function == std::string("f11") ? 0 : 1] = "V" + std::to_string(i);
          AddEngineCall(w, kCallPlain, cases[i].function, fields);
        }
      },
      options);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The function and the options field identify the failing case.
    EXPECT_EQ(o.values["V" + std::to_string(i)], cases[i].expected) << cases[i].function << " " << cases[i].fields[0];
  }
  // Removes the key so later runs start without it.
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TarnChecksTest");
}

TEST(SystemChecks, SearchingAlongAPathList) {
  std::string dir = test::MakeTempDirectory("along");
  CreateDirectoryA((dir + "\\one").c_str(), nullptr);
  CreateDirectoryA((dir + "\\two").c_str(), nullptr);
  WriteWholeFile(dir + "\\two\\tool.dll", "x");
  // Both entries end in a backslash; the expected answers show no doubled separator and no
  // trailing one on the directory.
  std::string list = dir + "\\one\\;" + dir + "\\two\\";  // trailing backslashes
  EXPECT_EQ(Query("f22", {"0", "V", "tool.dll", "none", list}, {"V"})["V"], dir + "\\two\\tool.dll");
  EXPECT_EQ(Query("f22", {"1", "V", "tool.dll", "none", list}, {"V"})["V"], dir + "\\two");
  // A file found in no listed directory yields the default.
  EXPECT_EQ(Query("f22", {"1", "V", "absent.dll", "none", list}, {"V"})["V"], "none");
  // With a title the wait dialog shows while the search runs; the answer is the same.
  RunOptions shown;
  shown.silent = false;
  // The search's answer with the dialog must equal the silent answer above.
  EXPECT_EQ(Query("f22", {"0", "V", "tool.dll", "none", list, "Looking for tool.dll"}, {"V"}, shown)["V"],
            dir + "\\two\\tool.dll");
  // An empty list: the directories of PATH.
  std::string found = Query("f22", {"1", "V", "notepad.exe", "none", ""}, {"V"})["V"];
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  EXPECT_TRUE(found == std::string(windows) || found == std::string(windows) + "\\system32") << found;
}

TEST(SystemChecks, SearchingATree) {
  std::string dir = test::MakeTempDirectory("tree");
  CreateDirectoryA((dir + "\\a").c_str(), nullptr);
  CreateDirectoryA((dir + "\\a\\b").c_str(), nullptr);
  for (const char* p : {"\\x.txt", "\\a\\x.txt", "\\a\\b\\x.txt"}) WriteWholeFile(dir + p, "x");
  // Puts `options` in the first field and searches for x.txt from dir.
  auto search = [&](int options) {
    return Query("f13", {std::to_string(options), "V", dir + "\\x.txt", "none"}, {"V"})["V"];
  };
  EXPECT_EQ(search(0x06), dir + "\\x.txt");
  // 0x86 (134) returns every match, joined by CRLF, from the shallowest level down.
  EXPECT_EQ(search(0x06 | 0x80), dir + "\\x.txt\r\n" + dir + "\\a\\x.txt\r\n" + dir + "\\a\\b\\x.txt");
  // 0x06 | 0x80 | (2 << 3) is 6 + 128 + 16 = 150, which keeps only the first two levels.
  EXPECT_EQ(search(0x06 | 0x80 | (2 << 3)), dir + "\\x.txt\r\n" + dir + "\\a\\x.txt");  // depth limit 2
  // Adding 0x01 gives 151, which returns the directories holding the matches instead of the files.
  EXPECT_EQ(search(0x06 | 0x80 | 0x01 | (2 << 3)), dir + "\r\n" + dir + "\\a");         // their directories
  EXPECT_EQ(Query("f13", {"6", "V", dir + "\\absent.txt", "none"}, {"V"})["V"], "none");
  // A bare name with no directory part yields "none".
  EXPECT_EQ(Query("f13", {"6", "V", "x.txt", "none"}, {"V"})["V"], "none");  // no directory given
}

// Copies `library` into the temporary directory and names it as the support library.
RunOptions WithSupportLibrary(const std::string& library, const char* name) {
  RunOptions options;
  // Static, so the pointer stored in options stays valid after this function returns.
  static const PlatformInfo nt = Platform(true, false);
  options.platform = &nt;
  // An empty library adds no preset, so the run names no support library.
  if (!library.empty()) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The copy goes into the temporary directory under `name`, overwriting an earlier copy
    // (bFailIfExists is FALSE); the preset gives only the bare name.
    EXPECT_TRUE(CopyFileA(library.c_str(), (std::string(temp) + name).c_str(), FALSE)) << library;
    options.presets["W32INST_PATH_"] = name;
  }
  return options;
}

TEST(SystemChecks, AdministratorAndShellFoldersThroughTheSupportLibrary) {
  char ours[MAX_PATH];
  // Resolved against the current directory.
  GetFullPathNameA("TARNSYS.dll", sizeof ours, ours, nullptr);
  // Our library answers as the platform does: the test user is an administrator.
  EXPECT_TRUE(Holds("f12", {"63"}, WithSupportLibrary(ours, "tarnsys_test.dll")));
  // The fixture library answers no, even though the test user is an administrator.
  EXPECT_FALSE(Holds("f12", {"63"}, WithSupportLibrary(test::FixturePath("support_fixture.dll"), "denying_test.dll")));
  // No library, or one that cannot be loaded: the platform answers.
  EXPECT_TRUE(Holds("f12", {"63"}, WithSupportLibrary("", "")));
  RunOptions missing = WithSupportLibrary("", "");
  // Names a file that was never copied, so loading fails and the platform answers.
  missing.presets["W32INST_PATH_"] = "absent_support.dll";
  EXPECT_TRUE(Holds("f12", {"63"}, missing));

  // The shell folders: the library answers without a registry read, any case of the key.
  const std::string shellFolders = "software\\microsoft\\windows\\currentversion\\explorer\\SHELL FOLDERS";
  RunOptions fixture = WithSupportLibrary(test::FixturePath("support_fixture.dll"), "denying_test.dll");
  // The fixture's own answer for Personal, which no registry holds.
  EXPECT_EQ(Query("f9", {"2", "V", shellFolders, "none", "Personal"}, {"V"}, fixture)["V"], "C:\\Fixture\\Personal");
  // With cutting the registry answers.
  EXPECT_EQ(Query("f9", {"3", "V", shellFolders, "none", "Personal"}, {"V"}, fixture)["V"].find("Fixture"), std::string::npos);
  // Our library's AppData answer only needs to be some path.
  std::string answered = Query("f9", {"2", "V", shellFolders, "none", "AppData"}, {"V"}, WithSupportLibrary(ours, "tarnsys_test.dll"))["V"];
  EXPECT_NE(answered, "none");
  EXPECT_NE(answered.find("\\"), std::string::npos) << answered;
}

// The builder's statements compile to these checks and queries and run as written.
TEST(SystemChecks, TheBuildersStatements) {
  std::string dir = test::MakeTempDirectory("statements");
  std::string ini = dir + "\\old.ini";
  WriteWholeFile(ini, "[Install]\r\nPath=" + dir + "\\Old\\old.exe\r\n");
  // Each marker is a raw record statement with the label as the first of five strings; OnRecord
  // reports the label as a mark.
  auto marker = [](const char* label) { return std::string("record 2 u8 0 str \"") + label + "\" str \"\" str \"\" str \"\" str \"\"\n"; };
  std::string source = "title \"Statements\"\n"
                       "require admin \"Administrator rights are needed.\"\n" + marker("admin") +
                       "read-ini OLD \"" + ini + "\" \"Install\" \"Path\" directory\n"
                       "if directory \"%OLD%\"\n" + marker("old directory") + "end\n"
                       "if running \"no_such_program.exe\"\n" + marker("running") + "end\n"
                       "if system not memory 1\n" + marker("little memory") + "end\n"
                       "env E \"TARN_STATEMENT_ABSENT\" default \"none\"\n"
                       "find-file F \"" + dir + "\\old.ini\" tree directory\n"
                       "check-space OLD 1 result SPACE\n" + marker("space") +
                       "check-space OLD 4000000000 ignore-when-silent result SPACE2\n";
  // The Old directory is created before the run, so that "if directory" holds; compiling does not
  // need it.
  CreateDirectoryA((dir + "\\Old").c_str(), nullptr);
  CompiledSetup setup;
  BuildError error;
  // The loader fails for every path, so this source may name no payload files.
  ASSERT_TRUE(CompileSetup(source, "t.tsc", [](const std::string&, PayloadFile*) { return false; }, &setup, &error))
      << error.Text();
  test::Installation installation;
  installation.script = setup.script;
  // Runs the compiled script as RunChecks does, but without presets or a forced platform, and with
  // the script's own header.
  g_options = RunOptions{};
  g_options.wanted = {"OLD", "E", "F", "SPACE", "SPACE2"};
  g_outcome = Outcome{};
  g_run.hooks = RunHooks{};
  g_run.hooks.onRecord = &OnRecord;
  g_run.hooks.beforeRelease = &BeforeRelease;
  g_outcome.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
  g_run.hooks = RunHooks{};
  EXPECT_EQ(g_outcome.returnValue, 0);
  // "running" and "little memory" are missing because their conditions are false here.
  EXPECT_EQ(g_outcome.marks, (std::vector<std::string>{"admin", "old directory", "space"}));
  // read-ini with "directory" cuts the file name off Old\old.exe.
  EXPECT_EQ(g_outcome.values["OLD"], dir + "\\Old");
  EXPECT_EQ(g_outcome.values["E"], "none");
  // find-file with "tree directory" answers with the folder holding old.ini.
  EXPECT_EQ(g_outcome.values["F"], dir);
  EXPECT_EQ(g_outcome.values["SPACE"], "");
  EXPECT_EQ(g_outcome.values["SPACE2"], "I");
}

// A setup that carries a support library asks it: ours agrees with the platform, the
// fixture denies administrator rights and "require admin" stops the run.
TEST(SystemChecks, TheSupportLibraryStatement) {
  char ours[MAX_PATH];
  GetFullPathNameA("TARNSYS.dll", sizeof ours, ours, nullptr);
  for (const auto& [library, admin] : std::vector<std::pair<std::string, bool>>{
           {ours, true}, {test::FixturePath("support_fixture.dll"), false}}) {
    std::string source = "title \"Support\"\nsupport-library \"" + library +
                         "\"\nrequire admin\nrecord 2 u8 0 str \"admin\" str \"\" str \"\" str \"\" str \"\"\n";
    CompiledSetup setup;
    BuildError error;
    // Reads the named library into the payload; an empty or unreadable file makes the compile
    // fail.
    auto load = [](const std::string& path, PayloadFile* file) {
      std::string data = ReadWholeFile(path);
      file->data.assign(data.begin(), data.end());
      return !data.empty();
    };
    ASSERT_TRUE(CompileSetup(source, "t.tsc", load, &setup, &error)) << error.Text();
    test::Installation installation;
    installation.script = setup.script;
    // fileData carries the embedded library into the run.
    installation.fileData = setup.fileData;
    g_options = RunOptions{};
    g_options.wanted = {"W32INST_PATH_"};
    g_outcome = Outcome{};
    g_run.hooks = RunHooks{};
    g_run.hooks.onRecord = &OnRecord;
    g_run.hooks.beforeRelease = &BeforeRelease;
    g_outcome.returnValue = test::RunInstallation(installation, &TarnMain).returnValue;
    g_run.hooks = RunHooks{};
    // The variable should hold only the library's file name, the part after the last backslash.
    std::string name = library.substr(library.find_last_of('\\') + 1);
    EXPECT_EQ(g_outcome.values["W32INST_PATH_"], name);
    EXPECT_EQ(g_outcome.marks, admin ? std::vector<std::string>{"admin"} : std::vector<std::string>{}) << name;
    // A return value of 1 means "require admin" ended the run.
    EXPECT_EQ(g_outcome.returnValue, admin ? 0 : 1) << name;
  }
}

// Registering the queued files with a title works them off behind the wait dialog.
TEST(SystemChecks, TheRegistrationQueueBehindTheWaitDialog) {
  std::string dir = test::MakeTempDirectory("queue_dialog");
  // Including the process id gives every test process its own program name and so its own registry
  // value.
  std::string program = dir + "\\app" + std::to_string(GetCurrentProcessId()) + "q.exe";
  ASSERT_TRUE(CopyFileA(test::FixturePath("registering_app.exe").c_str(), program.c_str(), FALSE));
  // Atomic, because the watcher thread and the test thread both read and write these flags.
  std::atomic<bool> done{false};
  std::atomic<bool> seen{false};
  std::thread watcher([&] {
    // Polls every 10 ms until the dialog is seen or the run is over.
    while (!done && !seen) {
      HWND dialog = nullptr;
      while ((dialog = FindWindowExA(nullptr, dialog, "#32770", nullptr)) != nullptr) {
        char text[256] = "";
        GetDlgItemTextA(dialog, 1005, text, sizeof text);
        DWORD process = 0;
        GetWindowThreadProcessId(dialog, &process);
        // Only dialogs of this process count; their text is read from item 1005.
        if (process == GetCurrentProcessId() && std::string(text) == "Registering components") seen = true;
      }
      Sleep(10);
    }
  });
  RunOptions options;
  options.silent = false;
  options.wanted = {};
  Outcome o = RunChecks(
      [&](ScriptWriter& w) {
        // Option 1 with a path queues the program; option 0 with the title is the call the dialog
        // should appear for.
        AddEngineCall(w, kCallPlain, "f29", {"1", program});
        AddEngineCall(w, kCallPlain, "f29", {"0", "Registering components"});
        w.Marker("after");
      },
      options);
  // Set after the run, so the watcher stops even if it never saw the dialog.
  done = true;
  watcher.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(o.marks, std::vector<std::string>{"after"});
  // The program registered itself (it writes its name under the fixtures' key).
  std::string name = program.substr(program.find_last_of('\\') + 1);
  char value[512] = "";
  DWORD size = sizeof value;
  // RRF_RT_ANY accepts the value whatever its type; only the value's presence is checked, not its
  // content.
  EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, "Software\\Tarn Tests\\Self-Registration", name.c_str(), RRF_RT_ANY,
                         nullptr, value, &size),
            ERROR_SUCCESS);
}

// The wait dialog with its text, the host's icon and no button; a picture is saved.
TEST(SystemChecks, TheWaitDialog) {
  test::EngineFixture fixture;
  const char* dll = std::getenv("TARN_DLL");
  // TARN_DLL, when set, names the engine library; the g_run fields below are set before
  // RunSearchDialog runs against g_run.
  g_run.engineInstance = LoadLibraryA(dll ? dll : "TARN0132.dll");
  ASSERT_NE(g_run.engineInstance, nullptr);
  g_run.backgroundWidth = 1024;
  g_run.backgroundHeight = 768;
  g_run.header.dialogFontSize = 9;
  const char* text = "Looking for the program files of an older version...";
  struct Seen {
    HWND dialog = nullptr;
    std::string text;
    RECT control{}, client{};
    bool hasButton = false;
  } seen;
  bool worked = false;
  // The callback is the work itself and runs while the dialog is up, so the dialog is inspected
  // from inside it.
  RunSearchDialog(nullptr, text, [&] {
    worked = true;
    HWND dialog = nullptr;
    while ((dialog = FindWindowExA(nullptr, dialog, "#32770", nullptr)) != nullptr) {
      DWORD process = 0;
      GetWindowThreadProcessId(dialog, &process);
      // The first visible dialog of this process is taken as the wait dialog; if there is none,
      // the callback returns and the ASSERT below fails.
      if (process == GetCurrentProcessId() && IsWindowVisible(dialog)) break;
    }
    if (dialog == nullptr) return;
    seen.dialog = dialog;
    char shown[256] = "";
    GetDlgItemTextA(dialog, 1005, shown, sizeof shown);
    seen.text = shown;
    GetWindowRect(GetDlgItem(dialog, 1005), &seen.control);
    // Converts the control's screen rectangle to the dialog's client coordinates; the cast treats
    // the RECT as its two corner POINTs.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&seen.control), 2);
    GetClientRect(dialog, &seen.client);
    // IDs 1 and 2 are IDOK and IDCANCEL; the dialog should have neither.
    seen.hasButton = GetDlgItem(dialog, 1) != nullptr || GetDlgItem(dialog, 2) != nullptr;
    const char* artifacts = std::getenv("TARN_ARTIFACTS");
    std::string dir = artifacts ? artifacts : "artifacts";
    CreateDirectoryA(dir.c_str(), nullptr);
    SavePicture(dialog, dir + "\\wait_dialog.png");
  });
  EXPECT_TRUE(worked);
  ASSERT_NE(seen.dialog, nullptr);
  EXPECT_EQ(seen.text, text);
  EXPECT_FALSE(seen.hasButton);
  EXPECT_LE(seen.control.right, seen.client.right);  // the whole text fits
  EXPECT_GE(seen.control.left, 32);                  // room for the icon at its left
  // The handle saved during the work no longer names a window, which shows the dialog was
  // destroyed.
  EXPECT_FALSE(IsWindow(seen.dialog));               // closed once the work was done
  // Freed only after the dialog is gone, and cleared so later tests see no instance.
  FreeLibrary(g_run.engineInstance);
  g_run.engineInstance = nullptr;
}

}  // namespace
}  // namespace tarn
