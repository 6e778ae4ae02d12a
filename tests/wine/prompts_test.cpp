// The start-up prompts under Wine: the language list of a script with several languages and
// the path prompts of the directory override, driven from a test thread like a person would.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/entry/run_state.h"
#include "engine/script/variables.h"
#include "engine/script/variables.h"
#include "engine/ui/prompts.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_host.h"

// The engine's exported entry point; every run here hands it to test::RunInstallation, which runs
// the compiled script through it.
extern "C" int __stdcall TarnMain(tarn::HostRecord*, const char*, int32_t*, char*, char*);

namespace tarn {
namespace {

// Uses TARN_ARTIFACTS when it is set, else "artifacts" relative to the working directory.
// CreateDirectoryA's failure on an existing folder is ignored, so each call just makes sure the
// folder exists.
std::string Artifacts() {
  const char* dir = std::getenv("TARN_ARTIFACTS");
  std::string path = dir ? dir : "artifacts";
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// Polls every 20 ms through the top-level windows of the standard dialog class. It keeps only
// visible ones owned by this process and returns the first that `wanted` accepts. It returns
// nullptr once `ms` milliseconds pass, so a driver never waits forever for a dialog that does not
// come.
HWND WaitForOwnDialog(const std::function<bool(HWND)>& wanted, DWORD ms = 30000) {
  const DWORD end = GetTickCount() + ms;
  // The signed difference keeps the deadline right even if GetTickCount wraps between the two
  // readings.
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    HWND w = nullptr;
    // With a null parent, FindWindowExA walks top-level windows, each time starting after `w`.
    while ((w = FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr) {
      DWORD process = 0;
      GetWindowThreadProcessId(w, &process);
      if (process == GetCurrentProcessId() && IsWindowVisible(w) && wanted(w)) return w;
    }
    Sleep(20);
  }
  return nullptr;
}

// Dialogs in these tests are told apart only by the control ids they contain.
bool HasControl(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }

std::string Text(HWND window) {
  // Longer titles are cut to 511 characters.
  char text[512] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Saves a picture of `window`; returns how many colours it shows (a blank one has one or two).
int SavePicture(HWND window, const std::string& name) {
  // Forces a paint first, so the screen read shows the dialog's current state and not a stale or
  // blank frame.
  test::PaintNow(window);
  RECT r;
  GetWindowRect(window, &r);
  test::ScreenPixels pixels = test::ReadScreen(r);
  test::WritePng(Artifacts() + "\\" + name + ".png", pixels);
  std::vector<uint32_t> colours;
  for (uint32_t p : pixels.pixels) {
    // The top byte is masked off so only RGB counts. Counting stops past 8 colours, since callers
    // only check for more than two.
    if (std::find(colours.begin(), colours.end(), p & 0xFFFFFF) == colours.end()) colours.push_back(p & 0xFFFFFF);
    if (colours.size() > 8) break;
  }
  return static_cast<int>(colours.size());
}

// Pressed synchronously: when it returns, the dialog has handled the press.
void Press(HWND dialog, int id) {
  // The button's own handle goes in lParam, as a real click would send it; a press that opens
  // another modal dialog would block here, so such presses use PostMessageA instead.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Name-to-value copy of the script's variables, taken by the beforeRelease hook just before the
// engine frees them; RunVisible clears it on each call.
std::map<std::string, std::string> g_vars;

// Builds `source` and runs it visibly with `commandLine` while `driver` runs on a thread.
test::RunResult RunVisible(const std::string& source, const std::string& commandLine,
                           const std::function<void()>& driver) {
  CompiledSetup setup;
  BuildError error;
  // Reports every payload file as not found, so only scripts that need no files compile.
  auto noFiles = [](const std::string&, PayloadFile*) { return false; };
  EXPECT_TRUE(CompileSetup(source, "t.tsc", noFiles, &setup, &error)) << error.Text();
  test::Installation i;
  i.script = setup.script;
  i.fileData = setup.fileData;
  // Not silent, so the prompts and dialogs are really shown and the driver can find them.
  i.silent = 0;
  i.commandLine = commandLine;
  g_vars.clear();
  // Copies every named variable while the store still exists; unused slots with an empty name are
  // skipped.
  g_run.hooks.beforeRelease = [] {
    const VariableStore& v = *g_run.variables;
    for (int n = 0; n < v.count; ++n) {
      if (v.names[n][0]) g_vars[v.names[n]] = v.values[n];
    }
  };
  std::optional<test::ScreenTurn> turn;
  // Kept until RunVisible returns, for the whole run.
  turn.emplace();
  struct Thread {
    static DWORD WINAPI Run(void* p) {
      (*static_cast<const std::function<void()>*>(p))();
      return 0;
    }
  };
  // The driver needs its own thread because RunInstallation blocks this one inside the dialogs'
  // message loops. The const_cast only fits the thread parameter type; `driver` stays alive
  // because the thread is waited for below.
  HANDLE thread = CreateThread(nullptr, 0, &Thread::Run, const_cast<std::function<void()>*>(&driver), 0, nullptr);
  test::RunResult r = test::RunInstallation(i, &TarnMain);
  // A driver that hangs fails the test after 30 s instead of blocking it.
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
  g_run.hooks.beforeRelease = nullptr;
  return r;
}

// Returns the current user's three-letter language code, or "" when the value cannot be read,
// since the buffer starts empty.
std::string SystemLanguage() {
  char code[64] = "";
  DWORD size = sizeof code;
  RegGetValueA(HKEY_CURRENT_USER, "Control Panel\\International", "sLanguage", RRF_RT_REG_SZ, nullptr, code, &size);
  return code;
}

// Three languages; `codes` are their codes in order.
std::string ThreeLanguages(const std::string& a, const std::string& b, const std::string& c) {
  // Each language has its own title and its own text for message 27. The chosen language can
  // therefore be read back from the first title set and from message 27.
  return "language-dialog \"Pick one\" \"Which language should the installation speak?\"\n"
         "language \"Alpha\" \"" + a + "\"\ntitle \"Alpha Setup\"\nmessage 27 \"Go\"\n"
         "language \"Beta\" \"" + b + "\"\ntitle \"Beta Setup\"\nmessage 27 \"Los\"\n"
         "language \"Gamma\" \"" + c + "\"\ntitle \"Gamma Setup\"\nmessage 27 \"Va\"\n";
}

TEST(LanguageList, NoMatchShowsTheListAndTheChoiceSetsLangAndTexts) {
  // The list only appears when no language matches, so this check needs a system language other
  // than the first code.
  ASSERT_NE(SystemLanguage(), "QQA");
  std::vector<std::string> names;
  std::string caption, text;
  bool emptyOkStayed = false, fileListHidden = false;
  int colours = 0;
  test::RunResult r = RunVisible(ThreeLanguages("QQA", "QQB", "QQC"), "", [&] {
    // Waits for the list box (1004) to be visible, not just present, so a dialog whose list is
    // still hidden is not taken.
    HWND list = WaitForOwnDialog([](HWND w) { return HasControl(w, 1004) && IsWindowVisible(GetDlgItem(w, 1004)); });
    if (list == nullptr) return;
    HWND box = GetDlgItem(list, 1004);
    // LB_GETCOUNT is read on each pass; the three entries are copied in list order.
    for (int i = 0; i < SendMessageA(box, LB_GETCOUNT, 0, 0); ++i) {
      char name[64] = "";
      SendMessageA(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
      names.push_back(name);
    }
    caption = Text(list);
    text = Text(GetDlgItem(list, 1001));
    // Control 1005 must stay hidden while the dialog shows languages.
    fileListHidden = !IsWindowVisible(GetDlgItem(list, 1005));
    Press(list, IDOK);  // nothing selected: not taken
    emptyOkStayed = IsWindow(list) && IsWindowVisible(list);
    // Index 1 selects "Beta", which the checks below expect in LANG, the title and message 27.
    SendMessageA(box, LB_SETCURSEL, 1, 0);
    // Taken after the selection, so the picture shows a chosen entry.
    colours = SavePicture(list, "language_list");
    Press(list, IDOK);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(caption, "Pick one");
  EXPECT_EQ(text, "Which language should the installation speak?");
  EXPECT_TRUE(fileListHidden);
  EXPECT_TRUE(emptyOkStayed);
  EXPECT_GT(colours, 2) << "the list was blank";
  // LANG receives the language's name, not its code.
  EXPECT_EQ(g_vars["%LANG%"], "Beta");
  ASSERT_FALSE(r.titlesSet.empty());
  EXPECT_EQ(r.titlesSet.front(), "Beta Setup");
  // Index 27 must exist before it is read.
  ASSERT_GT(r.messages.size(), 27u);
  EXPECT_EQ(r.messages[27], "Los");
}

TEST(LanguageList, CancelEndsTheRunBeforeAnyRecord) {
  // The trailing exit record would run only after a language was chosen, so a cancelled list
  // yields no title and return value 1.
  test::RunResult r = RunVisible(ThreeLanguages("QQA", "QQB", "QQC") + "exit\n", "", [] {
    HWND list = WaitForOwnDialog([](HWND w) { return HasControl(w, 1004); });
    if (list != nullptr) Press(list, IDCANCEL);
  });
  EXPECT_TRUE(r.titlesSet.empty());  // no language was taken: no title
  EXPECT_EQ(r.returnValue, 1);
}

TEST(LanguageList, AMatchingLanguageIsTakenWithoutTheList) {
  std::string system = SystemLanguage();
  ASSERT_FALSE(system.empty());
  std::string lower = system;
  // A lower-case copy of the system code still has to match, so the language match must ignore
  // case.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool listShown = false;
  test::RunResult r = RunVisible(ThreeLanguages("QQA", lower, "QQC"), "", [&] {
    // A list that appears anyway is recorded and closed, so that the run still ends.
    HWND list = WaitForOwnDialog([](HWND w) { return HasControl(w, 1004); }, 3000);
    if (list != nullptr) {
      listShown = true;
      // Choosing Beta here keeps the later checks meaningful; only listShown then tells that the
      // list appeared.
      SendMessageA(GetDlgItem(list, 1004), LB_SETCURSEL, 1, 0);
      Press(list, IDOK);
    }
  });
  EXPECT_FALSE(listShown);
  EXPECT_EQ(g_vars["%LANG%"], "Beta");
  ASSERT_FALSE(r.titlesSet.empty());
  EXPECT_EQ(r.titlesSet.front(), "Beta Setup");
}

TEST(LanguageList, TheTestRunShowsTheListWithTheMatchPreselected) {
  std::string system = SystemLanguage();
  ASSERT_FALSE(system.empty());
  int preselected = -1;
  // With /T the list appears even though Gamma matches, and Gamma is already selected.
  test::RunResult r = RunVisible(ThreeLanguages("QQA", "QQB", system), "/T", [&] {
    HWND list = WaitForOwnDialog([](HWND w) { return HasControl(w, 1004); });
    if (list == nullptr) return;
    preselected = static_cast<int>(SendMessageA(GetDlgItem(list, 1004), LB_GETCURSEL, 0, 0));
    Press(list, IDOK);
  });
  // Gamma is the third entry, index 2.
  EXPECT_EQ(preselected, 2);
  EXPECT_EQ(g_vars["%LANG%"], "Gamma");
  EXPECT_EQ(r.returnValue, 0);
}

// ---- The directory override

std::string Messages() {
  // Gives messages 0 to 53 the texts "m0" to "m53", so a caption made from several messages shows
  // which ones it used. For example, "m8Windowsm9" is message 8, the directory's name, then
  // message 9.
  std::string s;
  for (int m = 0; m < 54; ++m) s += "message " + std::to_string(m) + " \"m" + std::to_string(m) + "\"\n";
  return s;
}

TEST(PathPrompt, EachSystemDirectoryIsConfirmedAndAnEmptyPathIsRefused) {
  // Two levels below a fresh temp folder that do not exist yet, so the run must create them.
  std::string source = test::MakeTempDirectory("pathsrc") + "\\new\\place";
  std::vector<std::string> captions, labels, answers;
  bool emptyRefused = false;
  int colours = 0;
  // /MX asks for each system directory in turn; the driver answers five prompts.
  test::RunResult r = RunVisible(Messages(), "/MX", [&] {
    HWND previous = nullptr;
    for (int n = 0; n < 5; ++n) {
      // A prompt is a dialog with edit 1000 and control 1003. It must differ from the one just
      // answered, which may still be on screen for a moment.
      HWND prompt = WaitForOwnDialog([&](HWND w) { return w != previous && HasControl(w, 1000) && HasControl(w, 1003); });
      if (prompt == nullptr) return;
      captions.push_back(Text(prompt));
      labels.push_back(Text(GetDlgItem(prompt, 1002)));
      answers.push_back(Text(GetDlgItem(prompt, 1000)));
      // On the fifth prompt (Source), an empty answer is tried first, then the new path is typed
      // in.
      if (n == 4) {
        SetDlgItemTextA(prompt, 1000, "");
        Press(prompt, IDOK);
        emptyRefused = IsWindow(prompt) && IsWindowVisible(prompt);
        SetDlgItemTextA(prompt, 1000, source.c_str());
        colours = SavePicture(prompt, "path_prompt");
      }
      Press(prompt, IDOK);
      previous = prompt;
    }
  });
  ASSERT_EQ(captions.size(), 5u);
  // Captions are message 8, the directory's name, then message 9.
  EXPECT_EQ(captions[0], "m8Windowsm9");
  EXPECT_EQ(captions[4], "m8Sourcem9");
  EXPECT_EQ(labels[2], "m10");
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  // The first prompt comes filled with the current Windows directory.
  EXPECT_EQ(answers[0], windows);
  EXPECT_TRUE(emptyRefused);
  EXPECT_GT(colours, 2);
  EXPECT_EQ(g_vars["%WIN%"], windows);
  EXPECT_EQ(g_vars["%INST%"], source);
  // Only the part up to the last backslash, "...\new", is checked to exist.
  EXPECT_TRUE(test::Exists(source.substr(0, source.rfind('\\'))));  // made up to its last backslash
  EXPECT_EQ(r.returnValue, 0);
}

TEST(PathPrompt, CancelConfirmedEndsTheRun) {
  bool asked = false;
  test::RunResult r = RunVisible(Messages(), "/MX", [&] {
    HWND prompt = WaitForOwnDialog([](HWND w) { return HasControl(w, 1000) && HasControl(w, 1003); });
    if (prompt == nullptr) return;
    // Posted rather than sent: Cancel opens the leave question in a modal loop, and a send would
    // block this thread until that question closed.
    PostMessageA(prompt, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(prompt, IDCANCEL)));
    // The leave question: its second choice leaves.
    HWND question = WaitForOwnDialog([&](HWND w) { return w != prompt && HasControl(w, 1005) && !HasControl(w, 1000); });
    if (question == nullptr) return;
    asked = true;
    // Button id 3 is the question's second choice, the one that leaves.
    PostMessageA(question, WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(question, 3)));
  });
  EXPECT_TRUE(asked);
  EXPECT_EQ(r.returnValue, 1);
  // %FONTS% is never set, so start-up stopped at the first directory prompt.
  EXPECT_EQ(g_vars.count("%FONTS%"), 0u);  // start-up stopped at the first directory
}

}  // namespace
}  // namespace tarn

// ---- The disk prompt's decisions, called as the host calls it

namespace tarn {
namespace {

TEST(DiskPromptCall, OpensTheRightPartOrSaysWhyNot) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  // Parts are named after this executable with its last three characters replaced. For example,
  // engine_tests.exe gives "engine_tests." plus "W03" for part 3.
  std::string setupName = std::strrchr(self, '\\') + 1;  // engine_tests.exe: its parts are engine_tests.Wnn
  std::string stem = setupName.substr(0, setupName.size() - 3);
  struct Case {
    const char* what;
    uint32_t diskSize;
    bool archiveOpen;
    int32_t failed, nextFile;
    const char* partOnDisk;  // created in INST first; nullptr = none
    int32_t result;
    uint32_t cancelState;
    uint8_t errorState;
    const char* diskNumber;  // nullptr = unchanged ("1")
    uint32_t diskBase;
  };
  // Each case uses archive position 2500000. With parts of 1000000 bytes that lies in part 3,
  // which begins at 2 × 1000000 = 2000000; hence "3" and 2000000 in the split rows. A disk size of
  // 0 means a single file, and nextFile 0 makes DiskPrompt return 1 without changing anything.
  const Case cases[] = {
      {"one file, read failed", 0, true, 1, 1, nullptr, 1, kCancelDiskMissing, kErrorArchiveRead, nullptr, 0},
      {"one file, nothing failed", 0, true, 0, 1, nullptr, 1, kCancelNone, kErrorNone, nullptr, 0},
      {"split, not the next file", 1000000, true, 0, 0, nullptr, 1, kCancelNone, kErrorNone, nullptr, 0},
      {"split, part 3 there", 1000000, true, 0, 1, "W03", 0, kCancelNone, kErrorNone, "3", 2000000},
      {"split, closed, part 3 there", 1000000, false, 1, 1, "W03", 0, kCancelNone, kErrorNone, "3", 2000000},
      {"split, part 3 missing, silent", 1000000, true, 0, 1, "W02", 1, kCancelUser, kErrorNone, "3", 2000000},
  };
  for (const Case& c : cases) {
    test::EngineFixture fixture;
    // Silent, so a missing part is not prompted for; the last case ends cancelled instead.
    fixture.host().silent = 1;
    g_run.header.diskSize = c.diskSize;
    g_run.header.diskOffset = 0;
    // Each case starts from disk number "1" so that a change is visible.
    SetVariable(*g_run.variables, "DISK_NUMBER", "1");
    std::string inst = test::MakeTempDirectory("diskcall");
    SetVariable(*g_run.variables, "INST", inst.c_str());
    if (c.partOnDisk != nullptr) test::WriteWholeFile(inst + "\\" + stem + c.partOnDisk, "part");
    HANDLE open = INVALID_HANDLE_VALUE;
    // An open handle on "current" plays the part being read; in the closed case the handle is
    // INVALID_HANDLE_VALUE.
    if (c.archiveOpen) {
      test::WriteWholeFile(inst + "\\current", "current");
      open = CreateFileA((inst + "\\current").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    fixture.host().archiveHandle = open;
    fixture.host().archivePosition = 2500000;
    EXPECT_EQ(DiskPrompt(c.failed, c.nextFile), c.result) << c.what;
    EXPECT_EQ(fixture.host().cancelState, c.cancelState) << c.what;
    EXPECT_EQ(fixture.host().errorState, c.errorState) << c.what;
    char number[16] = "";
    GetVariable(*g_run.variables, "DISK_NUMBER", number, sizeof number);
    EXPECT_STREQ(number, c.diskNumber ? c.diskNumber : "1") << c.what;
    if (c.diskNumber != nullptr) {
      EXPECT_EQ(fixture.host().diskBase, c.diskBase) << c.what;
    }
    HANDLE after = static_cast<HANDLE>(fixture.host().archiveHandle);
    // On success the host's handle must now be the new part, positioned at its start.
    if (c.result == 0) {
      char data[8] = "";
      DWORD got = 0;
      ReadFile(after, data, 4, &got, nullptr);
      EXPECT_EQ(std::string(data, got), "part") << c.what;
    } else if (c.diskNumber != nullptr) {
      EXPECT_EQ(after, INVALID_HANDLE_VALUE) << c.what;  // the old part was closed
    } else {
      EXPECT_EQ(after, open) << c.what;  // left open as it was
    }
    if (after != INVALID_HANDLE_VALUE) CloseHandle(after);
  }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// The host asks for another part while a dialog of the script is open: the prompt comes
// one level above it, owned by it, and the script's dialog goes on working afterwards.
constexpr UINT kAskForPart = WM_APP + 30;
// Starts at a value unlike the 0 the test expects, so a handler that never ran fails the check.
int32_t g_promptResult = -7;
// Called for messages the host window receives. Only kAskForPart triggers DiskPrompt, so it runs
// while the script's page is open, as a real read of the next part would.
void AskWhenTold(HostRecord* host, UINT message, WPARAM, LPARAM) {
  if (message != kAskForPart) return;
  // 250000 / 100000 puts the read in part 3, which starts at 200000.
  host->archivePosition = 250000;  // part 3 of parts of 100000 bytes
  g_promptResult = DiskPrompt(0, 1);
}

// The built-in disk prompt is recognised by its controls 11, 12 and 13; the driver types a folder
// into 11 and presses 12.
bool IsBuiltInPrompt(HWND w) {
  return GetDlgItem(w, 11) != nullptr && GetDlgItem(w, 12) != nullptr && GetDlgItem(w, 13) != nullptr;
}

TEST(DiskPromptCall, WhileADialogIsOpenThePromptComesOneLevelAbove) {
  CompiledSetup setup;
  BuildError error;
  auto noFiles = [](const std::string&, PayloadFile*) { return false; };
  // disk-size 100000 makes the run split into 100000-byte parts; the script's only dialog is a
  // page with a finish button.
  ASSERT_TRUE(CompileSetup("disk-size 100000\n"
                           "dialogs ask\n"
                           "  page p1 \"Script page\" size 200 80\n"
                           "    text 10 10 180 20 \"The script's own page.\"\n"
                           "    button 70 55 60 14 \"Done\" finish default\n"
                           "  end-page\n"
                           "end-dialogs\n"
                           "show-dialogs ask\n",
                           "t.tsc", noFiles, &setup, &error))
      << error.Text();
  std::string medium = test::MakeTempDirectory("medium");
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string setupName = std::strrchr(self, '\\') + 1;
  // Part 3 is placed in a separate "medium" folder, which the driver types into the prompt.
  test::WriteWholeFile(medium + "\\" + setupName.substr(0, setupName.size() - 3) + "W03", "part three");

  test::Installation i;
  i.script = setup.script;
  i.fileData = setup.fileData;
  i.dialogBlock = setup.dialogBlock;
  i.silent = 0;
  i.onHostMessage = &AskWhenTold;
  HWND page = nullptr, prompt = nullptr, promptOwner = nullptr;
  bool pageGone = false;
  std::function<void()> driver = [&] {
    page = WaitForOwnDialog([](HWND w) { return Text(w) == "Script page"; });
    if (page == nullptr) return;
    // Posted so that this thread is free to look for the prompt while the host handles the
    // request.
    PostMessageA(g_run.hostWindow, kAskForPart, 0, 0);
    prompt = WaitForOwnDialog([&](HWND w) { return w != page && IsBuiltInPrompt(w); });
    if (prompt == nullptr) return;
    // The owner is read while the prompt is open; it must be the script's page, not the host
    // window.
    promptOwner = GetWindow(prompt, GW_OWNER);
    SendMessageA(GetDlgItem(prompt, 11), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(medium.c_str()));
    PostMessageA(prompt, WM_COMMAND, MAKEWPARAM(12, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(prompt, 12)));
    // Waits up to 30 s (1500 × 20 ms) for the prompt to close before touching the page.
    for (int n = 0; n < 1500 && IsWindow(prompt); ++n) Sleep(20);
    // The script's page answers its own button as before.
    PostMessageA(page, WM_COMMAND, MAKEWPARAM(11, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 11)));
    for (int n = 0; n < 1500 && IsWindow(page); ++n) Sleep(20);
    pageGone = !IsWindow(page);
  };
  test::ScreenTurn turn;
  struct Thread {
    static DWORD WINAPI Run(void* p) {
      (*static_cast<std::function<void()>*>(p))();
      return 0;
    }
  };
  // The driver runs beside RunInstallation, which blocks this thread inside the page's message
  // loop.
  HANDLE thread = CreateThread(nullptr, 0, &Thread::Run, &driver, 0, nullptr);
  test::RunResult r = test::RunInstallation(i, &TarnMain);
  // Longer than in RunVisible, because the driver waits twice for up to 30 s.
  EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  CloseHandle(thread);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(promptOwner, page);
  EXPECT_EQ(g_promptResult, 0);
  EXPECT_TRUE(pageGone) << "the script's page no longer ends by its own button";
  EXPECT_EQ(r.returnValue, 0);
  // The third part's base is 2 × 100000 = 200000.
  EXPECT_EQ(r.recordAfter.diskBase, 200000u);
}

}  // namespace
}  // namespace tarn
