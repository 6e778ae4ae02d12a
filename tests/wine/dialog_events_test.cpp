// Dialog event lists under Wine: pages written with "on" blocks in the builder's language,
// shown by the custom-dialog step and driven by a test thread as a person would. The page
// is pictured before and after each event under artifacts/.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "builder/dialog_writer.h"
#include "builder/event_list_writer.h"
#include "builder/script_language.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_block.h"
#include "host/pack.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_host.h"

extern "C" int __stdcall TarnMain(tarn::HostRecord*, const char*, int32_t*, char*, char*);

namespace tarn {
namespace {

// The pictures' folder, fixed before any file dialog moves the current directory.
const std::string& Artifacts() {
  static const std::string path = [] {
    const char* dir = std::getenv("TARN_ARTIFACTS");
    std::string relative = dir ? dir : "artifacts";
    CreateDirectoryA(relative.c_str(), nullptr);
    char full[MAX_PATH];
    GetFullPathNameA(relative.c_str(), sizeof full, full, nullptr);
    return std::string(full);
  }();
  return path;
}

// Waits until `window`'s thread has handled everything before this call (the handler of a
// command posted earlier included), then pictures the window as 24-bit PNG.
void Settle(HWND window) {
  DWORD_PTR ignored;
  SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
}

// Pictures `window` once the screen shows it whole: it has painted and two readings in a
// row agree after the window system has had a moment (a window just shown may not be on
// the screen yet, and one just closed over it may still be).
void Picture(HWND window, const std::string& name) {
  test::ScreenPixels picture, before;
  for (int i = 0; i < 40; ++i) {
    Settle(window);
    test::PaintNow(window);
    Sleep(50);
    RECT area;
    GetWindowRect(window, &area);
    picture = test::ReadScreen(area);
    if (i >= 6 && picture.pixels == before.pixels) break;
    before = picture;
  }
  EXPECT_TRUE(test::WritePng(Artifacts() + "\\" + name + ".png", picture)) << name;
}

using test::Click;
using test::ControlWithText;
using test::OwnWindow;
using test::Press;
using test::WaitFor;
using test::WaitForDialog;
using test::WaitGone;
std::string TextOf(HWND control) { return test::WindowText(control); }

HWND Focused(HWND window) {
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui);
  return gui.hwndFocus;
}

std::string Value(const char* name) {
  char value[1024] = "";
  GetVariable(*g_run.variables, name, value, sizeof value);
  return value;
}

// A record the engine passes over; the test sees it through the record hook.
std::string Marker(const std::string& label) {
  return "record 2 u8 0 str \"" + label + "\" str \"\" str \"\" str \"\" str \"\"\n";
}

// Builds `source` and runs it through the test host while `driver` works the windows from
// a thread of its own; `atMarker` sees the variables when the script passes a marker.
struct DialogRun {
  std::string source;
  std::function<void(CompiledSetup&)> tamper;
  std::function<void(const std::string&)> atMarker;
  std::function<void()> driver;

  test::RunResult Run() {
    CompiledSetup setup;
    BuildError error;
    std::string header = "language \"English\" \"ENU\"\n";
    for (int m = 0; m < 54; ++m) header += "message " + std::to_string(m) + " \"message " + std::to_string(m) + "\"\n";
    EXPECT_TRUE(CompileSetup(header + source, "t.tsc", [](const std::string&, PayloadFile*) { return false; }, &setup,
                             &error))
        << error.Text();
    if (tamper) tamper(setup);
    test::Installation i;
    i.script = setup.script;
    i.fileData = setup.fileData;
    i.silent = 0;
    s_self = this;
    g_run.hooks.onRecord = [](const uint8_t* record) {
      if (record[0] == OP_SKIPPED_TEXTS && s_self->atMarker) s_self->atMarker(reinterpret_cast<const char*>(record + 2));
    };
    Artifacts();
    std::optional<test::ScreenTurn> turn;
    turn.emplace();
    HANDLE thread = CreateThread(nullptr, 0, &DriverThread, &driver, 0, nullptr);
    test::RunResult r = test::RunInstallation(i, &TarnMain);
    EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    CloseHandle(thread);
    g_run.hooks.onRecord = nullptr;
    return r;
  }
  static DWORD WINAPI DriverThread(void* p) {
    (*static_cast<std::function<void()>*>(p))();
    return 0;
  }
  static inline DialogRun* s_self = nullptr;
};

// UPDATE greys Next while the port is empty and restores it; VERIFY refuses Next, with its
// message and the focus on the edit, until the port is a number.
TEST(DialogEvents, UpdateGreysAndVerifyRefuses) {
  DialogRun run;
  run.source =
      "dialogs port\n"
      "  page p \"Port\" size 220 90\n"
      "    text 10 10 60 10 \"Port:\"\n"
      "    edit 70 8 60 12 PORT \"8080\"\n"
      "    button 110 65 50 14 \"Next >\" finish default\n"
      "    button 165 65 50 14 \"Cancel\" cancel\n"
      "    on update\n"
      "      if PORT == \"\"\n"
      "        disable \"Next >\"\n"
      "      else\n"
      "        enable \"Next >\"\n"
      "      end\n"
      "    end-on\n"
      "    on verify\n"
      "      if PORT has-other-than \"0123456789\"\n"
      "        message-box style 2 \"Port check\" \"A port is a number.\"\n"
      "        stay\n"
      "        focus PORT\n"
      "      end\n"
      "    end-on\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs port\n" + Marker("after");
  bool greyed = false, restored = false, message = false, stayed = false, focused = false;
  run.driver = [&] {
    HWND d = WaitForDialog("Port");
    if (d == nullptr) return;
    HWND edit = GetDlgItem(d, 11), next = ControlWithText(d, "Next >");
    Picture(d, "dialog_events_update_0_open");
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    Settle(d);
    greyed = !IsWindowEnabled(next);
    Picture(d, "dialog_events_update_1_greyed");
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("80x"));
    Settle(d);
    restored = IsWindowEnabled(next) != 0;
    Picture(d, "dialog_events_update_2_restored");
    Press(d, "Next >");
    HWND box = WaitForDialog("Port check");
    if (box == nullptr) return;
    message = TextOf(GetDlgItem(box, 1005)) == "A port is a number.";
    Picture(box, "dialog_events_verify_0_message");
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    WaitGone(box);
    focused = WaitFor([&] { return Focused(d) == edit; });  // the list's last entry
    Settle(d);
    stayed = IsWindowVisible(d) != 0;
    Picture(d, "dialog_events_verify_1_stayed");
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("8080"));
    Press(d, "Next >");
    WaitGone(d);
  };
  std::string port;
  run.atMarker = [&](const std::string&) { port = Value("PORT"); };
  test::RunResult r = run.Run();
  EXPECT_TRUE(greyed);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(message);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(focused);
  EXPECT_EQ(port, "8080");
  EXPECT_EQ(r.exitCode, 1);  // the run went to its end
}

// INIT runs when the page opens and again after a dialog shown over it returns; a
// bottom-tested While runs its body first (once even when its test is false from the
// start); a false If and Else If leave the Else branch to run; calls open blocks and loops.
TEST(DialogEvents, InitLoopsAndElseBranch) {
  DialogRun run;
  run.source =
      "dialogs flow\n"
      "  page main \"Flow\" size 220 90\n"
      "    text 10 10 200 10 \"(not set)\"\n"
      "    button 10 65 60 14 \"More...\" sub-dialog more\n"
      "    button 160 65 50 14 \"Done\" finish default\n"
      "    on init\n"
      "      set INITS append \"i\"\n"
      "      set LOOPS \"\"\n"
      "      while after LOOPS != \"xxx\"\n"
      "        set LOOPS append \"x\"\n"
      "      end\n"
      "      while after ONCE == \"never\"\n"
      "        set ONCE append \"y\"\n"
      "      end\n"
      "      if call engine f12 with \"32\"\n"  // true on the NT family
      "        set CALLED \"yes\"\n"
      "      end\n"
      "      if call engine f12 with \"0\"\n"
      "        set SKIPPED \"no\"\n"
      "      end\n"
      "      while after call engine f12 with \"0\"\n"
      "        set LOOPED append \"l\"\n"
      "      end\n"
      "      if MODE == \"a\"\n"
      "        set-text 1 \"branch a\"\n"
      "      else if MODE == \"b\"\n"
      "        set-text 1 \"branch b\"\n"
      "      else\n"
      "        set-text 1 \"branch else %INITS%\"\n"
      "      end\n"
      "    end-on\n"
      "    on update\n"
      "      set UPDATES append \"u\"\n"
      "    end-on\n"
      "  end-page\n"
      "  page more \"More\" size 150 60\n"
      "    button 50 40 50 14 \"Close\" back\n"
      "  end-page\n"
      "end-dialogs\n"
      "set MODE \"c\"\n"
      "show-dialogs flow\n" + Marker("after");
  std::string first, again;
  run.driver = [&] {
    HWND d = WaitForDialog("Flow");
    if (d == nullptr) return;
    Settle(d);
    first = TextOf(GetDlgItem(d, 10));
    Picture(d, "dialog_events_init_0_open");
    Press(d, "More...");
    HWND more = WaitForDialog("More");
    if (more == nullptr) return;
    Picture(more, "dialog_events_init_1_nested");
    Press(more, "Close");
    WaitGone(more);
    WaitFor([&] { return TextOf(GetDlgItem(d, 10)) == "branch else ii"; });
    again = TextOf(GetDlgItem(d, 10));
    Picture(d, "dialog_events_init_2_returned");
    Press(d, "Done");
    WaitGone(d);
  };
  std::map<std::string, std::string> values;
  run.atMarker = [&](const std::string&) {
    for (const char* n : {"INITS", "LOOPS", "ONCE", "UPDATES", "CALLED", "SKIPPED", "LOOPED"}) values[n] = Value(n);
  };
  run.Run();
  EXPECT_EQ(first, "branch else i");
  EXPECT_EQ(again, "branch else ii");
  EXPECT_EQ(values["INITS"], "ii");
  EXPECT_EQ(values["LOOPS"], "xxx");
  EXPECT_EQ(values["ONCE"], "yy");
  EXPECT_FALSE(values["UPDATES"].empty());  // after the page opened, and for each button
  // Calls steer blocks and loops of the list as they do in the script.
  EXPECT_EQ(values["CALLED"], "yes");
  EXPECT_EQ(values["SKIPPED"], "");
  EXPECT_EQ(values["LOOPED"], "ll");
}

// A message of an event list answered with Cancel ends the list, the page and the
// installation; the entries after it do not run.
TEST(DialogEvents, MessageAnsweredCancelEndsTheInstallation) {
  DialogRun run;
  run.source =
      "dialogs stop\n"
      "  page p \"Stop page\" size 200 70\n"
      "    button 10 45 60 14 \"Stop...\" event \"STOP\"\n"
      "    button 140 45 50 14 \"OK\" finish default\n"
      "    on button STOP\n"
      "      message-box style 0x40 \"Stop\" \"Stop the installation?\"\n"
      "      set AFTER \"ran\"\n"
      "    end-on\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs stop\n" + Marker("after");
  bool asked = false, pageGone = false;
  run.driver = [&] {
    HWND d = WaitForDialog("Stop page");
    if (d == nullptr) return;
    Picture(d, "dialog_events_cancel_0_open");
    Press(d, "Stop...");
    HWND box = WaitForDialog("Stop");
    if (box == nullptr) return;
    asked = TextOf(GetDlgItem(box, 1005)) == "Stop the installation?";
    Picture(box, "dialog_events_cancel_1_message");
    PostMessageA(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
    pageGone = WaitGone(box) && WaitGone(d);
  };
  bool after = false;
  run.atMarker = [&](const std::string&) { after = true; };
  test::RunResult r = run.Run();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(pageGone);
  EXPECT_FALSE(after);
  EXPECT_EQ(r.recordAfter.cancelState, kCancelUser);
  EXPECT_EQ(Value("AFTER"), "");
}

// An event button asks for a file name with the page as the file dialog's owner, and the
// edit shows the choice.
TEST(DialogEvents, ButtonEventChoosesAFile) {
  std::string dir = test::MakeTempDirectory("events");
  test::WriteWholeFile(dir + "\\A.TXT", "a");
  DialogRun run;
  run.source =
      "set LOG \"" + dir + "\\start.txt\"\n"
      "dialogs browse\n"
      "  page p \"Log file\" size 240 80\n"
      "    edit 10 10 160 12 LOG\n"
      "    button 175 9 60 14 \"Browse...\" event \"BROWSE\"\n"
      "    button 185 60 50 14 \"OK\" finish default\n"
      "    on button BROWSE\n"
      "      choose-file LOG must-exist title \"Pick the log\"\n"
      "        set-text LOG \"%LOG%\"\n"
      "      end\n"
      "    end-on\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs browse\n" + Marker("after");
  bool ownedByPage = false;
  std::string shown;
  run.driver = [&] {
    HWND d = WaitForDialog("Log file");
    if (d == nullptr) return;
    Picture(d, "dialog_events_button_0_open");
    Press(d, "Browse...");
    HWND files = WaitForDialog("Pick the log");
    if (files == nullptr) return;
    ownedByPage = GetWindow(files, GW_OWNER) == d;
    HWND name = nullptr;
    WaitFor([&] {
      name = GetDlgItem(files, 0x47c);
      if (name == nullptr) name = GetDlgItem(files, 0x480);
      return name != nullptr;
    });
    Sleep(300);  // the folder view fills itself after the dialog first paints
    Picture(files, "dialog_events_button_1_file_dialog");
    SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("A.TXT"));
    PostMessageA(files, WM_COMMAND, IDOK, 0);
    if (!WaitGone(files)) {
      // The file dialog refused the name: its box and the dialog are cancelled, so that
      // the test fails on its values instead of waiting for ever.
      ADD_FAILURE() << "the file dialog did not take A.TXT";
      for (int i = 0; i < 100 && IsWindow(files); ++i) {
        for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr;) {
          if (OwnWindow(w) && w != d) PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        }
        Sleep(50);
      }
    }
    WaitFor([&] { return TextOf(GetDlgItem(d, 10)) == dir + "\\A.TXT"; });
    shown = TextOf(GetDlgItem(d, 10));
    Picture(d, "dialog_events_button_2_chosen");
    Press(d, "OK");
    WaitGone(d);
  };
  std::string log;
  bool windowRestored = false;
  run.atMarker = [&](const std::string&) {
    log = Value("LOG");
    windowRestored = g_run.actionParams.window == g_run.hostWindow;
  };
  run.Run();
  EXPECT_TRUE(ownedByPage);
  EXPECT_EQ(shown, dir + "\\A.TXT");
  EXPECT_EQ(log, dir + "\\A.TXT");
  EXPECT_TRUE(windowRestored);
}

// A directory browser hidden and shown again by control-state entries: its path edit,
// folder list and drive list follow, its hidden sorted list stays hidden. Entries naming
// controls beyond the page's table are passed over; a system-information entry fills its
// variable.
TEST(DialogEvents, DirectoryBrowserKeepsItsHiddenList) {
  std::string dir = test::MakeTempDirectory("events");
  test::WriteWholeFile(dir + "\\five.txt", "12345");
  DialogPage page;
  page.cx = 220;
  page.cy = 120;
  page.titles = {"Folder"};
  DialogControl browser;
  browser.kind = kControlList;
  browser.first = 10;
  browser.end = 14;
  browser.flags = kListDirectoryBrowser;
  browser.texts = {"C:\\"};
  browser.variable = "DIR";
  browser.workArea = true;
  auto item = [](uint16_t ordinal, uint16_t id, uint32_t style, int16_t y, int16_t cy) {
    TemplateItem t;
    t.classOrdinal = ordinal;
    t.style = style;
    t.x = 10;
    t.y = y;
    t.cx = 150;
    t.cy = cy;
    t.id = id;
    return t;
  };
  browser.items = {item(0x81, 10, WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 12),
                   item(0x83, 11, WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOTIFY, 20, 50),
                   item(0x85, 12, WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 75, 60),
                   item(0x83, 13, WS_CHILD | LBS_SORT, 5, 10)};
  auto button = [&](uint16_t id, const char* caption, uint8_t action, const char* event, int16_t y) {
    DialogControl b;
    b.kind = kControlButton;
    b.first = static_cast<uint8_t>(id);
    b.end = static_cast<uint8_t>(id + 1);
    b.action = action;
    b.texts = {caption};
    b.actionText = event;
    TemplateItem t = item(0x80, id, WS_CHILD | WS_VISIBLE | WS_TABSTOP, y, 14);
    t.x = 165;
    t.cx = 50;
    t.title = caption;
    b.items = {t};
    return b;
  };
  page.controls = {browser, button(14, "Show", kActionEvent, "SHOW", 5), button(15, "OK", kActionFinish, "", 95)};
  EventListWriter events;
  events.Condition(false, 0, "DLG_EVENT_TYPE", "INIT");
  events.ControlState(2, 0);
  events.ControlState(1, 99);  // no such control
  events.SetVariable(0, "SEEN\x7Fyes");
  events.SystemInfo(14, "SIZE", dir + "\\five.txt");  // the file's size
  events.Refill({98});         // no such control either
  events.End(false);
  events.Condition(false, 0, "DLG_EVENT_TYPE", "SHOW");
  events.ControlState(0, 0);
  events.End(false);
  page.eventList = events.Finished();
  std::vector<uint8_t> block = LayOutDialogSet({page}, 1);

  DialogRun run;
  run.source =
      "dialogs placeholder\n  page p \"Placeholder\" size 50 50\n  end-page\nend-dialogs\n"
      "show-dialogs placeholder\n" + Marker("after");
  // The custom-dialog record is pointed at the hand-made set, appended to the file data.
  run.tamper = [&](CompiledSetup& setup) {
    std::vector<uint8_t> packed = PackBest(block);
    uint32_t start = static_cast<uint32_t>(setup.fileData.size());
    setup.fileData.insert(setup.fileData.end(), packed.begin(), packed.end());
    uint32_t end = static_cast<uint32_t>(setup.fileData.size()), size = static_cast<uint32_t>(block.size());
    std::vector<uint8_t> script = setup.script;
    script.push_back(OP_END_OF_SCRIPT);
    ScriptHeader header;
    ASSERT_EQ(ParseScriptHeader(script.data(), setup.script.size(), &header), HeaderError::kNone);
    size_t pos = header.firstRecord;
    while (script[pos] != OP_CUSTOM_DIALOG) {
      ASSERT_EQ(StepOverRecord(script.data(), script.size(), &pos, header.languageCount), StepResult::kOk);
    }
    std::memcpy(&setup.script[pos + 1], &start, 4);
    std::memcpy(&setup.script[pos + 5], &end, 4);
    std::memcpy(&setup.script[pos + 9], &size, 4);
  };
  auto shown = [](HWND d, int id) { return IsWindowVisible(GetDlgItem(d, id)) != 0; };
  std::vector<bool> afterInit, afterShow;
  bool enabledAgain = false;
  run.driver = [&] {
    HWND d = WaitForDialog("Folder");
    if (d == nullptr) return;
    Settle(d);
    for (int id = 10; id < 14; ++id) afterInit.push_back(shown(d, id));
    Picture(d, "dialog_events_browser_0_hidden");
    Click(d, "Show");
    for (int id = 10; id < 14; ++id) afterShow.push_back(shown(d, id));
    enabledAgain = IsWindowEnabled(GetDlgItem(d, 11)) && IsWindowEnabled(GetDlgItem(d, 12));
    Picture(d, "dialog_events_browser_1_shown");
    Press(d, "OK");
    WaitGone(d);
  };
  std::string seen, size;
  run.atMarker = [&](const std::string&) {
    seen = Value("SEEN");
    size = Value("SIZE");
  };
  run.Run();
  EXPECT_EQ(afterInit, (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(afterShow, (std::vector<bool>{true, true, true, false}));
  EXPECT_TRUE(enabledAgain);
  EXPECT_EQ(seen, "yes");
  EXPECT_EQ(size, "5");
}

}  // namespace
}  // namespace tarn
