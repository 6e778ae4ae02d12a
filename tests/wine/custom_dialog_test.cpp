// Custom dialogs under Wine: dialog sets written in the builder's language, shown by the
// custom-dialog step, and driven by a test thread the way a person would (find the window,
// type, press buttons). Every page shown is saved as a picture under artifacts/.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "engine/script/script_header.h"
#include "engine/script/variables.h"
#include "engine/ui/custom_dialog.h"
#include "engine/ui/screen_rules.h"
#include "host/pack.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_host.h"

extern "C" int __stdcall TarnMain(tarn::HostRecord*, const char*, int32_t*, char*, char*);

namespace tarn {
namespace {

std::string Artifacts() {
  const char* dir = std::getenv("TARN_ARTIFACTS");
  std::string path = dir ? dir : "artifacts";
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// What the screen shows of the client area of `window`, as 24-bit rows bottom-up.
struct ScreenPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> bits;
};
ScreenPicture Grab(HWND window) {
  ScreenPicture pic;
  RECT r;
  GetClientRect(window, &r);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  pic.width = r.right;
  pic.height = r.bottom;
  if (pic.width <= 0 || pic.height <= 0) return pic;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), pic.width, pic.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, pic.width, pic.height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  size_t size = static_cast<size_t>((pic.width * 3 + 3) & ~3) * pic.height;
  pic.bits.assign(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + size);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pic;
}

// Saves the client area of `window` as a person sees it (a 24-bit .BMP file) once the
// window has finished painting: its thread has answered, and two pictures in a row agree.
// Returns the number of different colours: a blank capture has one or two.
int SaveWindowPicture(HWND window, const std::string& name) {
  ScreenPicture pic, before;
  for (int i = 0; i < 60; ++i) {
    DWORD_PTR ignored;
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &ignored);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &ignored);
    Sleep(50);
    pic = Grab(window);
    if (i > 0 && pic.bits == before.bits) break;
    before = pic;
  }
  int stride = (pic.width * 3 + 3) & ~3;
  std::set<uint32_t> colours;
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      const uint8_t* px = pic.bits.data() + y * stride + 3 * x;
      colours.insert(px[0] | (px[1] << 8) | (px[2] << 16));
    }
  }
  BITMAPINFOHEADER header{sizeof header, pic.width, pic.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  DWORD size = static_cast<DWORD>(pic.bits.size());
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof file + sizeof header + size), 0, 0,
                        sizeof file + sizeof header};
  HANDLE out = CreateFileA((Artifacts() + "\\" + name + ".bmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
  DWORD written;
  WriteFile(out, &file, sizeof file, &written, nullptr);
  WriteFile(out, &header, sizeof header, &written, nullptr);
  WriteFile(out, pic.bits.data(), size, &written, nullptr);
  CloseHandle(out);
  return static_cast<int>(colours.size());
}

using test::ControlWithText;
using test::OwnWindow;
using test::Press;
using test::WaitForDialog;
using test::WaitGone;

// A record the engine passes over; the test sees it through the record hook.
std::string Marker(const std::string& label) { return "record 2 u8 0 str \"" + label + "\" str \"\" str \"\" str \"\" str \"\"\n"; }

std::string Value(const char* name) {
  char value[1024] = "";
  GetVariable(*g_run.variables, name, value, sizeof value);
  return value;
}

// Builds `source` in the builder's language and runs it through the test host; `atMarker`
// sees each marker; `driver` runs on its own thread while the installation runs.
struct DialogRun {
  std::string source;
  uint32_t silent = 0;
  bool wizardMode = false;
  std::vector<uint8_t> sideBitmap;
  std::function<void(const std::string&)> atMarker;
  std::function<void()> driver;
  std::function<void(CompiledSetup&)> tamper;
  std::map<std::string, std::string> files;  // payload files the source names
  std::function<void()> beforeRelease;       // the end of the run, before it releases anything

  test::RunResult Run() {
    CompiledSetup setup;
    BuildError error;
    auto noFiles = [this](const std::string& name, PayloadFile* file) {
      auto it = files.find(name);
      if (it == files.end()) return false;
      file->data.assign(it->second.begin(), it->second.end());
      return true;
    };
    std::string header = "language \"English\" \"ENU\"\n";
    for (int m = 0; m < 54; ++m) header += "message " + std::to_string(m) + " \"message " + std::to_string(m) + "\"\n";
    EXPECT_TRUE(CompileSetup(header + source, "t.tsc", noFiles, &setup, &error)) << error.Text();
    if (tamper) tamper(setup);
    test::Installation i;
    i.script = setup.script;
    i.fileData = setup.fileData;
    i.silent = silent;
    s_self = this;
    g_run.hooks.afterStartUp = [] {
      // The engine is linked in; its dialog resources live in the library, and the frame
      // class is made again for the library's instance.
      const char* dll = std::getenv("TARN_DLL");
      HINSTANCE exe = g_run.engineInstance;
      g_run.engineInstance = LoadLibraryA(dll ? dll : "TARN0132.dll");
      WNDCLASSA wc;
      if (GetClassInfoA(exe, "ZERVWizard", &wc)) {
        wc.hInstance = g_run.engineInstance;
        RegisterClassA(&wc);
      }
      g_run.dialogs.wizardMode = s_self->wizardMode;
      if (!s_self->sideBitmap.empty()) {
        g_run.dialogs.sideBitmap = s_self->sideBitmap.data();
        g_run.dialogs.sideBitmapSize = static_cast<uint32_t>(s_self->sideBitmap.size());
        g_run.dialogs.sideX = 0;
        g_run.dialogs.sideY = 0;
        g_run.dialogs.sideColour = RGB(0, 0, 128);
        g_run.dialogs.sideFlags = 3;
      }
    };
    g_run.hooks.beforeRelease = [] {
      if (s_self->beforeRelease) s_self->beforeRelease();
    };
    g_run.hooks.onRecord = [](const uint8_t* record) {
      if (record[0] == OP_SKIPPED_TEXTS && s_self->atMarker) s_self->atMarker(reinterpret_cast<const char*>(record + 2));
    };
    // The run takes its turn on the display: taken here first, so that the driver does not
    // wait for dialogs while the run still waits for the screen.
    std::optional<test::ScreenTurn> turn;
    if (i.silent == 0) turn.emplace();
    HANDLE thread = nullptr;
    if (driver) {
      thread = CreateThread(nullptr, 0, &DriverThread, &driver, 0, nullptr);
    }
    test::RunResult r = test::RunInstallation(i, &TarnMain);
    if (thread != nullptr) {
      EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
      CloseHandle(thread);
    }
    g_run.hooks.onRecord = nullptr;
    g_run.hooks.afterStartUp = nullptr;
    g_run.hooks.beforeRelease = nullptr;
    return r;
  }
  static DWORD WINAPI DriverThread(void* p) {
    (*static_cast<std::function<void()>*>(p))();
    return 0;
  }
  static inline DialogRun* s_self = nullptr;
};

// Six rows: Next 0 -> 3 -> 5, Back twice returns to row 0, and Back on row 0 leaves the
// set like Finish: the script goes on.
TEST(CustomDialog, NextAndBackWalkTheRows) {
  std::string rows;
  const char* next[6] = {"r3", "r1", "r2", "r5", "r4", "r0"};
  for (int i = 0; i < 6; ++i) {
    std::string n = std::to_string(i);
    rows += "  page r" + n + " \"Row " + n + "\" size 200 100\n"
            "    text 10 10 180 20 \"This is row " + n + " of the set.\"\n"
            "    button 40 75 50 14 \"< Back\" back\n"
            "    button 95 75 50 14 \"Next >\" next " + next[i] + " default\n"
            "    button 150 75 45 14 \"Cancel\" cancel\n"
            "  end-page\n";
  }
  DialogRun run;
  run.source = "dialogs walk\n" + rows + "end-dialogs\nshow-dialogs walk\n" + Marker("after");
  std::vector<std::string> seen;
  std::vector<int> colours;
  run.driver = [&] {
    const char* order[] = {"Row 0", "Row 3", "Row 5", "Row 3", "Row 0"};
    const char* press[] = {"Next >", "Next >", "< Back", "< Back", "< Back"};
    for (int i = 0; i < 5; ++i) {
      HWND d = WaitForDialog(order[i]);
      if (d == nullptr) return;
      seen.push_back(order[i]);
      colours.push_back(SaveWindowPicture(d, "custom_dialog_walk_" + std::to_string(i)));
      Press(d, press[i]);
      if (!WaitGone(d)) return;
    }
  };
  bool after = false;
  run.atMarker = [&](const std::string& label) { after = label == "after"; };
  test::RunResult r = run.Run();
  EXPECT_EQ(seen, (std::vector<std::string>{"Row 0", "Row 3", "Row 5", "Row 3", "Row 0"}));
  for (int c : colours) EXPECT_GT(c, 3);  // a dialog with its texts, not a blank rectangle
  EXPECT_TRUE(after);
  EXPECT_EQ(r.exitCode, 1);  // a run that went to its end
}

// An edit with a minimum length blocks Next while it is shown and enabled, not when it is
// disabled or hidden; the values reach their variables, and a Finish button's variable is set.
TEST(CustomDialog, MinimumLengthOnlyForShownEnabledEdits) {
  DialogRun run;
  run.source =
      "dialogs form\n"
      "  page p \"Your name\" size 220 110\n"
      "    text 10 8 200 10 \"Name and company:\"\n"
      "    edit 10 20 200 12 NAME \"\" min 1\n"
      "    edit 10 36 200 12 COMPANY \"\" min 2\n"
      "    edit 10 52 200 12 CITY \"Bern\" max 10\n"
      "    button 110 85 50 14 \"Next >\" finish variable DONE \"%NAME% ok\" default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs form\n" + Marker("after");
  bool stayedWhileEmpty = false, focusOnName = false;
  run.driver = [&] {
    HWND d = WaitForDialog("Your name");
    if (d == nullptr) return;
    HWND name = GetDlgItem(d, 11), company = GetDlgItem(d, 12);
    Press(d, "Next >");
    // Staying puts the focus on the first edit that is too short.
    for (int i = 0; i < 500 && !focusOnName; ++i) {
      GUITHREADINFO gui{};
      gui.cbSize = sizeof gui;
      GetGUIThreadInfo(GetWindowThreadProcessId(d, nullptr), &gui);
      focusOnName = gui.hwndFocus == name;
      if (!focusOnName) Sleep(20);
    }
    stayedWhileEmpty = IsWindowVisible(d) != 0;
    EnableWindow(name, FALSE);
    ShowWindow(company, SW_HIDE);
    SaveWindowPicture(d, "custom_dialog_form");
    Press(d, "Next >");
    WaitGone(d);
  };
  std::map<std::string, std::string> values;
  run.atMarker = [&](const std::string&) {
    for (const char* n : {"NAME", "COMPANY", "CITY", "DONE"}) values[n] = Value(n);
  };
  run.Run();
  EXPECT_TRUE(stayedWhileEmpty);
  EXPECT_TRUE(focusOnName);
  EXPECT_EQ(values["NAME"], "");
  EXPECT_EQ(values["CITY"], "Bern");
  EXPECT_EQ(values["DONE"], " ok");
}

// Fields without a text of their own show their variables' values, as does a text: the
// notifications the fields send while the page is being made must not read the still
// empty fields back into the variables (a destination field would become the bare drive).
TEST(CustomDialog, FieldsShowTheirVariablesWhenThePageOpens) {
  DialogRun run;
  run.source =
      "record 21 u8 12 str \"DEST\" str \"C:\\Program Files\\Dest\"\n"
      "record 21 u8 12 str \"GROUP\" str \"Dest Group\"\n"
      "dialogs form\n"
      "  page p \"Prefilled\" size 220 110\n"
      "    edit 10 8 200 12 DEST min 3 destination\n"
      "    edit 10 24 200 12 GROUP\n"
      "    text 10 40 200 10 \"%DEST%\"\n"
      "    button 110 85 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs form\n" + Marker("after");
  std::vector<std::string> shown;
  run.driver = [&] {
    HWND d = WaitForDialog("Prefilled");
    if (d == nullptr) return;
    for (int id : {10, 11, 12}) {
      char text[256] = "";
      SendMessageA(GetDlgItem(d, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
      shown.push_back(text);
    }
    Press(d, "Next >");
    WaitGone(d);
  };
  std::map<std::string, std::string> values;
  run.atMarker = [&](const std::string&) {
    for (const char* n : {"DEST", "GROUP"}) values[n] = Value(n);
  };
  run.Run();
  EXPECT_EQ(shown, (std::vector<std::string>{"C:\\Program Files\\Dest", "Dest Group", "C:\\Program Files\\Dest"}));
  EXPECT_EQ(values["DEST"], "C:\\Program Files\\Dest");
  EXPECT_EQ(values["GROUP"], "Dest Group");
}

// A destination directory is proved: missing parents are made and logged, the last one is
// made and removed again; a file where a directory should be gives message 20 and stays.
TEST(CustomDialog, DestinationDirectoryIsMadeAndChecked) {
  std::string base = test::MakeTempDirectory("dest");
  std::string blocked = test::MakeTempDirectory("dest");
  test::WriteWholeFile(blocked + "\\new", "a file, not a folder");
  DialogRun run;
  run.source =
      "log \"" + base + "\\INSTALL.LOG\"\n"
      "dialogs folder\n"
      "  page p \"Destination\" size 240 80\n"
      "    text 10 8 220 10 \"Install to:\"\n"
      "    edit 10 20 220 12 DEST \"" + blocked + "\\new\\sub\" destination\n"
      "    free-space 10 36 220 10 DEST\n"
      "    button 120 55 50 14 \"Next >\" finish default\n"
      "    button 175 55 50 14 \"Cancel\" cancel\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs folder\n" + Marker("after");
  std::string wanted = base + "\\new\\sub\\";
  bool message20 = false, stayed = false;
  std::string freeSpace;
  run.driver = [&] {
    HWND d = WaitForDialog("Destination");
    if (d == nullptr) return;
    SaveWindowPicture(d, "custom_dialog_destination");
    char space[64] = "";
    SendMessageA(GetDlgItem(d, 12), WM_GETTEXT, sizeof space, reinterpret_cast<LPARAM>(space));
    freeSpace = space;
    Press(d, "Next >");
    HWND box = WaitForDialog("message 18");
    if (box == nullptr) return;
    char text[256] = "";
    SendMessageA(GetDlgItem(box, 1005), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    message20 = std::string(text) == "message 20";
    SaveWindowPicture(box, "custom_dialog_message20");
    PostMessageA(GetDlgItem(box, 1), BM_CLICK, 0, 0);
    WaitGone(box);
    stayed = IsWindowVisible(d) != 0;
    SendMessageA(GetDlgItem(d, 11), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wanted.c_str()));
    Press(d, "Next >");
    WaitGone(d);
  };
  std::string dest;
  run.atMarker = [&](const std::string&) { dest = Value("DEST"); };
  run.Run();
  EXPECT_TRUE(message20);
  EXPECT_TRUE(stayed);
  // The free space of the destination's drive, in kilobytes.
  ASSERT_GT(freeSpace.size(), 2u);
  EXPECT_EQ(freeSpace.substr(freeSpace.size() - 2), " k");
  EXPECT_GT(std::atol(freeSpace.c_str()), 0);
  EXPECT_EQ(dest, base + "\\new\\sub");  // normalised: no trailing backslash
  EXPECT_TRUE(test::Exists(base + "\\new"));
  EXPECT_FALSE(test::Exists(base + "\\new\\sub"));
  std::string log = test::ReadWholeFile(base + "\\INSTALL.LOG");
  EXPECT_NE(log.find("Made Dir: " + base + "\\new\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\\sub"), std::string::npos) << log;
}

// A path that exists already is only taken after the user says so (message 12, first
// choice); the second choice keeps the page.
TEST(CustomDialog, ExistingPathIsConfirmed) {
  std::string existing = test::MakeTempDirectory("warn");
  DialogRun run;
  run.source =
      "dialogs warn\n"
      "  page p \"Data folder\" size 240 60\n"
      "    edit 10 10 220 12 DATA \"" + existing + "\" warn-existing\n"
      "    button 175 35 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs warn\n" + Marker("after");
  int questions = 0;
  bool stayed = false;
  run.driver = [&] {
    HWND d = WaitForDialog("Data folder");
    if (d == nullptr) return;
    for (int answer : {3, 1}) {
      Press(d, "Next >");
      HWND box = WaitForDialog("message 18");
      if (box == nullptr) return;
      char text[256] = "";
      SendMessageA(GetDlgItem(box, 1005), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
      if (std::string(text) == "message 12") ++questions;
      if (answer == 3) SaveWindowPicture(box, "custom_dialog_message12");
      PostMessageA(GetDlgItem(box, answer), BM_CLICK, 0, 0);
      WaitGone(box);
      if (answer == 3) stayed = IsWindowVisible(d) != 0;
    }
    WaitGone(d);
  };
  std::string data;
  run.atMarker = [&](const std::string&) { data = Value("DATA"); };
  run.Run();
  EXPECT_EQ(questions, 2);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(data, existing);
}

// Escape on a sub-dialog asks once; confirmed, every level ends as cancelled and the
// installation ends.
TEST(CustomDialog, EscapeAtANestedLevelCancelsEveryLevel) {
  DialogRun run;
  run.source =
      "dialogs nest\n"
      "  page top \"Options\" size 200 90\n"
      "    text 10 10 180 10 \"Press More for details.\"\n"
      "    button 10 65 60 14 \"More...\" sub-dialog more\n"
      "    button 140 65 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "  page more \"Details\" size 160 70\n"
      "    text 10 10 140 10 \"Details of the options.\"\n"
      "    button 55 45 50 14 \"OK\" back default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs nest\n" + Marker("after");
  int questions = 0;
  bool topGone = false;
  run.driver = [&] {
    HWND top = WaitForDialog("Options");
    if (top == nullptr) return;
    Press(top, "More...");
    HWND more = WaitForDialog("Details");
    if (more == nullptr) return;
    SaveWindowPicture(more, "custom_dialog_nested");
    PostMessageA(more, WM_KEYDOWN, VK_ESCAPE, 0);
    HWND question = WaitForDialog("message 18");
    if (question == nullptr) return;
    ++questions;
    PostMessageA(GetDlgItem(question, 3), BM_CLICK, 0, 0);  // leave
    WaitGone(question);
    topGone = WaitGone(more) && WaitGone(top);
    // The run has ended without a second question.
    HWND again = FindWindowA("#32770", "message 18");
    if (again != nullptr && OwnWindow(again) && IsWindowVisible(again)) ++questions;
  };
  bool after = false;
  run.atMarker = [&](const std::string&) { after = true; };
  test::RunResult r = run.Run();
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(topGone);
  EXPECT_FALSE(after);
  // Cancelled by the user, which the setup program reports as such (not as a failure).
  EXPECT_EQ(r.recordAfter.cancelState, kCancelUser);
}

// A Cancel button, confirmed: the set and the installation end, cancelled by the user.
TEST(CustomDialog, CancelButtonConfirmedEndsTheRunAsCancelled) {
  DialogRun run;
  run.source =
      "dialogs leave\n"
      "  page p \"Leave?\" size 200 90\n"
      "    text 10 10 180 10 \"Press Cancel.\"\n"
      "    button 140 65 50 14 \"Cancel\" cancel\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs leave\n" + Marker("after");
  run.driver = [&] {
    HWND d = WaitForDialog("Leave?");
    if (d == nullptr) return;
    Press(d, "Cancel");
    HWND question = WaitForDialog("message 18");
    if (question == nullptr) return;
    PostMessageA(GetDlgItem(question, 3), BM_CLICK, 0, 0);  // leave
    WaitGone(d);
  };
  bool after = false;
  run.atMarker = [&](const std::string&) { after = true; };
  test::RunResult r = run.Run();
  EXPECT_FALSE(after);
  EXPECT_EQ(r.recordAfter.cancelState, kCancelUser);
}

// A silent run shows no dialog: the set is not even read, and the script goes on.
TEST(CustomDialog, SilentRunShowsNothing) {
  DialogRun run;
  run.silent = 1;
  run.source =
      "dialogs quiet\n"
      "  page p \"Quiet\" size 100 50\n"
      "    button 10 10 50 14 \"Next >\" finish\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs quiet\n" + Marker("after");
  bool after = false, loaded = true;
  run.atMarker = [&](const std::string&) {
    after = true;
    loaded = g_run.dialogs.blockData != nullptr;
  };
  test::RunResult r = run.Run();
  EXPECT_TRUE(after);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(r.exitCode, 1);  // a run that went to its end
}

// A set whose condition does not hold is passed over without a window.
TEST(CustomDialog, ConditionNotMetShowsNothing) {
  DialogRun run;
  run.source =
      "dialogs maybe\n"
      "  page p \"Maybe\" size 100 50\n"
      "    button 10 10 50 14 \"Next >\" finish\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs maybe when CMDLINE \"/never\"\n" + Marker("after");
  bool after = false, loaded = true;
  run.atMarker = [&](const std::string&) {
    after = true;
    loaded = g_run.dialogs.blockData != nullptr;
  };
  run.Run();
  EXPECT_TRUE(after);
  EXPECT_FALSE(loaded);
}

// The thread asked to end while a wizard page is up: the page ends as cancelled and the run
// ends (the quit is posted again for the loops outside: the end of the run takes it).
TEST(CustomDialog, QuitWhileAPageIsUpEndsTheRun) {
  DialogRun run;
  run.wizardMode = true;
  run.source =
      "dialogs page\n"
      "  page p \"Waiting page\" size 200 80\n"
      "    text 10 10 180 10 \"Waiting for the end.\"\n"
      "    button 140 60 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs page\n" + Marker("after");
  DWORD runThread = GetCurrentThreadId();
  bool posted = false;
  run.driver = [&] {
    for (int i = 0; i < 500 && !posted; ++i) {
      for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, "ZERVWizard", nullptr)) != nullptr;) {
        if (OwnWindow(w) && IsWindowVisible(w) && FindWindowExA(w, nullptr, "#32770", nullptr) != nullptr) {
          posted = PostThreadMessageA(runThread, WM_QUIT, 7, 0) != 0;
          break;
        }
      }
      if (!posted) Sleep(20);
    }
  };
  bool after = false;
  run.atMarker = [&](const std::string&) { after = true; };
  run.Run();
  EXPECT_TRUE(posted);
  EXPECT_FALSE(after);
}

// Closing the frame by its system menu asks, ends the page as cancelled and leaves no
// handle of the gone frame behind; the host window takes input again.
TEST(CustomDialog, ClosingTheFrameLeavesNothingBehind) {
  DialogRun run;
  run.wizardMode = true;
  run.source =
      "dialogs page\n"
      "  page p \"Closable page\" size 200 80\n"
      "    text 10 10 180 10 \"Close the frame.\"\n"
      "    button 140 60 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs page\n" + Marker("after");
  bool asked = false;
  run.driver = [&] {
    HWND frame = nullptr;
    for (int i = 0; i < 500 && frame == nullptr; ++i) {
      for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, "ZERVWizard", nullptr)) != nullptr;) {
        if (OwnWindow(w) && IsWindowVisible(w) && FindWindowExA(w, nullptr, "#32770", nullptr) != nullptr) frame = w;
      }
      if (frame == nullptr) Sleep(20);
    }
    if (frame == nullptr) return;
    PostMessageA(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    HWND question = WaitForDialog("message 18");
    if (question == nullptr) return;
    asked = true;
    PostMessageA(GetDlgItem(question, 3), BM_CLICK, 0, 0);  // leave
  };
  bool after = false, frameCleared = false, hostEnabled = false;
  run.atMarker = [&](const std::string&) { after = true; };
  run.beforeRelease = [&] {
    frameCleared = g_run.wizardFrame == nullptr;
    hostEnabled = IsWindowEnabled(g_run.hostWindow) != 0;
  };
  run.Run();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(after);
  EXPECT_TRUE(frameCleared);
  EXPECT_TRUE(hostEnabled);
}

// A block that does not hold together is an internal error that ends the run.
TEST(CustomDialog, DamagedBlockEndsTheRunWithAnError) {
  DialogRun run;
  run.source = "dialogs d\n  page p \"P\" size 100 50\n  end-page\nend-dialogs\nshow-dialogs d\n" + Marker("after");
  // Row 0's extra data is said to lie past the block's end.
  run.tamper = [](CompiledSetup& setup) {
    std::vector<uint8_t> block;
    ASSERT_TRUE(Unpack(setup.fileData, &block));
    uint32_t past = static_cast<uint32_t>(block.size()) + 100;
    std::memcpy(&block[4], &past, 4);
    setup.fileData = PackStored(block);
    uint32_t end = static_cast<uint32_t>(setup.fileData.size());
    // The custom-dialog record: opcode, start, end, size.
    std::vector<uint8_t> script = setup.script;
    script.push_back(OP_END_OF_SCRIPT);
    ScriptHeader header;
    ASSERT_EQ(ParseScriptHeader(script.data(), setup.script.size(), &header), HeaderError::kNone);
    size_t pos = header.firstRecord;
    while (script[pos] != OP_CUSTOM_DIALOG) {
      ASSERT_EQ(StepOverRecord(script.data(), script.size(), &pos, header.languageCount), StepResult::kOk);
    }
    uint32_t size = static_cast<uint32_t>(block.size());
    std::memcpy(&setup.script[pos + 5], &end, 4);
    std::memcpy(&setup.script[pos + 9], &size, 4);
  };
  std::string text;
  run.driver = [&] {
    HWND box = WaitForDialog("message 17");
    if (box == nullptr) return;
    char t[256] = "";
    SendMessageA(GetDlgItem(box, 1005), WM_GETTEXT, sizeof t, reinterpret_cast<LPARAM>(t));
    text = t;
    PostMessageA(GetDlgItem(box, 1), BM_CLICK, 0, 0);
  };
  bool after = false;
  run.atMarker = [&](const std::string&) { after = true; };
  run.Run();
  EXPECT_EQ(text, "Internal Error");
  EXPECT_FALSE(after);
}

// In wizard mode every page is a child of the one frame: its caption follows the pages,
// it is sized once from the first page, and the side bitmap is painted at the left.
TEST(CustomDialog, WizardFrameFollowsThePages) {
  DialogRun run;
  run.wizardMode = true;
  std::vector<uint8_t> bmp(14 + 40 + 16 * 32 * 3, 0);
  bmp[0] = 'B', bmp[1] = 'M';
  bmp[10] = 54, bmp[14] = 40, bmp[18] = 16, bmp[22] = 32, bmp[26] = 1, bmp[28] = 24;
  for (size_t i = 54; i < bmp.size(); i += 3) bmp[i] = 0, bmp[i + 1] = 0xC0, bmp[i + 2] = 0;  // green
  run.sideBitmap = GraphicBlockFromBmp(bmp);
  run.source =
      "dialogs one\n"
      "  page p \"First page\" size 240 120\n"
      "    text 70 10 160 20 \"The first page of the wizard.\"\n"
      "    button 180 100 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "dialogs two\n"
      "  page p \"Second page\" size 300 160\n"
      "    text 70 10 160 20 \"The second page, larger.\"\n"
      "    button 180 100 50 14 \"Finish\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs one\nshow-dialogs two\n" + Marker("after") + "show-dialogs one\n" + Marker("modal");
  std::vector<std::string> captions;
  RECT first{}, second{};
  COLORREF side = 0;
  int colours = 0;
  bool framePages = false;
  run.driver = [&] {
    HWND frame = nullptr;
    for (int i = 0; i < 500 && frame == nullptr; ++i) {
      for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, "ZERVWizard", nullptr)) != nullptr;) {
        if (IsWindowVisible(w) && OwnWindow(w)) frame = w;
      }
      if (frame == nullptr) Sleep(20);
    }
    if (frame == nullptr) return;
    for (int page = 0; page < 2; ++page) {
      const char* want = page == 0 ? "First page" : "Second page";
      HWND p = nullptr;
      for (int i = 0; i < 500; ++i) {
        char caption[64] = "";
        SendMessageA(frame, WM_GETTEXT, sizeof caption, reinterpret_cast<LPARAM>(caption));
        p = FindWindowExA(frame, nullptr, "#32770", nullptr);
        if (p != nullptr && std::string(caption) == want && ControlWithText(p, page == 0 ? "Next >" : "Finish")) break;
        p = nullptr;
        Sleep(20);
      }
      if (p == nullptr) return;
      char caption[64] = "";
      SendMessageA(frame, WM_GETTEXT, sizeof caption, reinterpret_cast<LPARAM>(caption));
      captions.push_back(caption);
      framePages = GetParent(p) == frame;
      GetWindowRect(frame, page == 0 ? &first : &second);
      int n = SaveWindowPicture(frame, page == 0 ? "custom_dialog_wizard_1" : "custom_dialog_wizard_2");
      if (page == 0) {
        colours = n;
        HDC dc = GetDC(p);
        side = GetPixel(dc, 8, 8);
        ReleaseDC(p, dc);
      }
      Press(p, page == 0 ? "Next >" : "Finish");
      WaitGone(p);
    }
  };
  bool after = false, modalDone = false;
  HWND frameAfter = reinterpret_cast<HWND>(1);
  run.atMarker = [&](const std::string& label) {
    if (label == "modal") {
      modalDone = true;
      return;
    }
    after = true;
    frameAfter = g_run.wizardFrame;
    // The wizard ends; the same page shown again is a dialog of its own that takes input.
    DestroyWizardFrame();
    g_run.dialogs.wizardMode = false;
  };
  std::function<void()> pages = run.driver;
  bool modalTopLevel = false;
  run.driver = [&] {
    pages();
    HWND d = WaitForDialog("First page");
    if (d == nullptr) return;
    modalTopLevel = (GetWindowLongA(d, GWL_STYLE) & WS_CHILD) == 0;
    SaveWindowPicture(d, "custom_dialog_wizard_page_alone");
    Press(d, "Next >");
    WaitGone(d);
  };
  run.Run();
  EXPECT_TRUE(modalTopLevel);
  EXPECT_TRUE(modalDone);
  EXPECT_EQ(captions, (std::vector<std::string>{"First page", "Second page"}));
  EXPECT_TRUE(framePages);
  EXPECT_EQ(first.right - first.left, second.right - second.left);  // sized once
  EXPECT_EQ(first.bottom - first.top, second.bottom - second.top);
  EXPECT_GT(colours, 3);
  EXPECT_TRUE(side == RGB(0, 0xC0, 0) || side == RGB(0, 0, 128)) << std::hex << side;
  EXPECT_TRUE(after);
  EXPECT_NE(frameAfter, nullptr);  // the frame stays until the wizard loop ends it
}

// A picture painted by the dialog, and a text link: its hover colour under the mouse, and a
// click on it acting like its button.
TEST(CustomDialog, PicturesAndTextLinks) {
  std::string red(14 + 40 + 8 * 8 * 3, '\0');
  red[0] = 'B', red[1] = 'M', red[10] = 54, red[14] = 40, red[18] = 8, red[22] = 8, red[26] = 1, red[28] = 24;
  for (size_t i = 54; i < red.size(); i += 3) red[i + 2] = '\xFF';
  DialogRun run;
  run.files["red.bmp"] = red;
  run.source =
      "dialogs pic\n"
      "  page p \"Picture\" size 200 100\n"
      "    picture 10 10 40 40 \"red.bmp\"\n"
      "    link 60 20 100 12 \"Skip the rest\" finish variable HOW \"link\" colours 0x0000FF 0x00C000\n"
      "    button 140 80 50 14 \"Next >\" finish variable HOW \"button\" default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs pic\n" + Marker("after");
  COLORREF pictureMiddle = 0;
  bool hovered = false;
  run.driver = [&] {
    HWND d = WaitForDialog("Picture");
    if (d == nullptr) return;
    SaveWindowPicture(d, "custom_dialog_picture");
    RECT r;
    GetWindowRect(GetDlgItem(d, 10), &r);
    HDC screen = GetDC(nullptr);
    pictureMiddle = GetPixel(screen, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ReleaseDC(nullptr, screen);
    HWND link = GetDlgItem(d, 11);
    GetWindowRect(link, &r);
    POINT at{r.left + 5, (r.top + r.bottom) / 2};
    SetCursorPos(at.x, at.y);
    POINT client = at;
    ScreenToClient(d, &client);
    SendMessageA(d, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
    // The link carries the hovered mark, which paints it in its hover colour.
    DialogRow row;
    ControlEntry entry;
    const CustomDialogState& state = g_run.dialogs;
    if (ReadDialogRow(state.blockData, state.blockSize, 0, 1, 0, &row) == BlockError::kNone &&
        ReadControlEntry(state.blockData, state.blockSize, row, 1, 1, 0, &entry) == BlockError::kNone) {
      hovered = (entry.flags & kHoveredMark) != 0;
    }
    SaveWindowPicture(d, "custom_dialog_link_hovered");
    PostMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
    WaitGone(d);
  };
  std::string how;
  run.atMarker = [&](const std::string&) { how = Value("HOW"); };
  run.Run();
  EXPECT_EQ(pictureMiddle, RGB(255, 0, 0));
  EXPECT_TRUE(hovered);
  EXPECT_EQ(how, "link");
}

// Text boxes: one with a text file laid into the set by the builder, one with a rich-text
// file read when the page is shown.
TEST(CustomDialog, TextBoxesShowTheirFiles) {
  std::string dir = test::MakeTempDirectory("rtf");
  test::WriteWholeFile(dir + "\\terms.rtf", "{\\rtf1\\ansi {\\b Licence terms} in rich text.\\par}");
  DialogRun run;
  run.files["licence.txt"] = "You may use this program at 100% of its speed.\nNothing else.\n";
  run.source =
      "dialogs lic\n"
      "  page p \"Licence\" size 260 150\n"
      "    text-box 10 10 240 50 text-file \"licence.txt\"\n"
      "    text-box 10 65 240 50 file \"" + dir + "\\terms.rtf\" rich\n"
      "    button 200 125 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs lic\n";
  std::string plain, rich, richClass;
  run.driver = [&] {
    HWND d = WaitForDialog("Licence");
    if (d == nullptr) return;
    char text[512] = "";
    SendMessageA(GetDlgItem(d, 10), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    plain = text;
    SendMessageA(GetDlgItem(d, 11), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    rich = text;
    GetClassNameA(GetDlgItem(d, 11), text, sizeof text);
    richClass = text;
    SaveWindowPicture(d, "custom_dialog_text_boxes");
    Press(d, "Next >");
    WaitGone(d);
  };
  run.Run();
  EXPECT_EQ(plain, "You may use this program at 100% of its speed.\r\nNothing else.\r\n");
  EXPECT_EQ(richClass, "RICHEDIT");
  EXPECT_NE(rich.find("Licence terms in rich text."), std::string::npos) << rich;
  EXPECT_EQ(rich.find("rtf1"), std::string::npos) << rich;  // read as rich text, not shown as code
}

}  // namespace
}  // namespace tarn
