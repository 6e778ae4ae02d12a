// Groups, lists, combo boxes, check lists, the drive list and the directory browser of custom
// dialogs under Wine: pages written in the builder's language, shown by the custom-dialog
// step and driven by a test thread. Every page is saved as a picture under artifacts/.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "builder/script_language.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "engine/script/variables.h"
#include "tests/support/dialog_driver.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_host.h"

extern "C" int __stdcall TarnMain(tarn::HostRecord*, const char*, int32_t*, char*, char*);

namespace tarn {
namespace {

// The folder of the pictures, made absolute before any test runs: the directory browser
// changes the process's current folder.
const std::string& Artifacts() {
  static const std::string path = [] {
    const char* dir = std::getenv("TARN_ARTIFACTS");
    CreateDirectoryA(dir ? dir : "artifacts", nullptr);
    char full[MAX_PATH] = "";
    GetFullPathNameA(dir ? dir : "artifacts", sizeof full, full, nullptr);
    return std::string(full);
  }();
  return path;
}
const std::string& g_artifacts = Artifacts();

// Saves the window as the screen shows it once two pictures in a row agree; returns the
// number of colours in it (a blank picture has one or two).
int SavePicture(HWND window, const std::string& name) {
  test::ScreenPixels picture, before;
  for (int i = 0; i < 60; ++i) {
    test::PaintNow(window);
    DWORD_PTR ignored;
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &ignored);
    Sleep(50);
    RECT r;
    GetWindowRect(window, &r);
    picture = test::ReadScreen(r);
    if (i > 0 && picture.pixels == before.pixels) break;
    before = picture;
  }
  test::WritePng(Artifacts() + "\\dialog_lists_" + name + ".png", picture);
  return static_cast<int>(std::set<uint32_t>(picture.pixels.begin(), picture.pixels.end()).size());
}

using test::OwnWindow;
using test::Press;
using test::WaitFor;
using test::WaitForDialog;
using test::WaitGone;

// The wizard frame of this process with `caption` and the page inside it.
HWND WaitForPage(const char* caption, HWND* frame) {
  for (int i = 0; i < 500; ++i) {
    HWND w = nullptr;
    while ((w = FindWindowExA(nullptr, w, "ZERVWizard", caption)) != nullptr) {
      HWND page = FindWindowExA(w, nullptr, "#32770", nullptr);
      if (OwnWindow(w) && IsWindowVisible(w) && page != nullptr && IsWindowVisible(page)) {
        *frame = w;
        return page;
      }
    }
    Sleep(20);
  }
  return nullptr;
}

std::string Text(HWND control) { return test::WindowText(control); }

std::string ListItem(HWND list, int i, bool combo = false) {
  char text[1024] = "";
  SendMessageA(list, combo ? CB_GETLBTEXT : LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
  return text;
}

std::vector<std::string> ListItems(HWND list, bool combo = false) {
  std::vector<std::string> items;
  LRESULT n = SendMessageA(list, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; ++i) items.push_back(ListItem(list, i, combo));
  return items;
}

// What a person's choice in a list or combo sends the dialog.
void Choose(HWND dialog, int id, int item, bool combo, WORD notification) {
  HWND control = GetDlgItem(dialog, id);
  SendMessageA(control, combo ? CB_SETCURSEL : LB_SETCURSEL, item, 0);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, notification), reinterpret_cast<LPARAM>(control));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string LongPath(const std::string& path) {
  char spelled[MAX_PATH] = "";
  DWORD n = GetLongPathNameA(path.c_str(), spelled, sizeof spelled);
  return n != 0 && n < sizeof spelled ? spelled : path;
}

std::string Value(const char* name) {
  char value[1024] = "";
  GetVariable(*g_run.variables, name, value, sizeof value);
  return value;
}

std::string Marker(const std::string& label) {
  return "record 2 u8 0 str \"" + label + "\" str \"\" str \"\" str \"\" str \"\"\n";
}

// Builds `source` and runs it through the test host; `driver` runs on its own thread and
// `atMarker` sees the variables when the script reaches its marker.
struct ListRun {
  std::string source;
  bool wizardMode = false;  // pages inside the wizard frame
  std::function<void()> driver;
  std::function<void()> atMarker;

  test::RunResult Run() {
    CompiledSetup setup;
    BuildError error;
    auto noFiles = [](const std::string&, PayloadFile*) { return false; };
    std::string header = "language \"English\" \"ENU\"\n";
    for (int m = 0; m < 54; ++m) header += "message " + std::to_string(m) + " \"message " + std::to_string(m) + "\"\n";
    EXPECT_TRUE(CompileSetup(header + source + Marker("after"), "t.tsc", noFiles, &setup, &error)) << error.Text();
    test::Installation i;
    i.script = setup.script;
    i.fileData = setup.fileData;
    i.silent = 0;
    s_self = this;
    g_run.hooks.afterStartUp = [] { g_run.dialogs.wizardMode = s_self->wizardMode; };
    g_run.hooks.onRecord = [](const uint8_t* record) {
      if (record[0] == OP_SKIPPED_TEXTS && s_self->atMarker) s_self->atMarker();
    };
    test::ScreenTurn turn;
    HANDLE thread = CreateThread(nullptr, 0, &DriverThread, &driver, 0, nullptr);
    test::RunResult r = test::RunInstallation(i, &TarnMain);
    EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    CloseHandle(thread);
    g_run.hooks.onRecord = nullptr;
    g_run.hooks.afterStartUp = nullptr;
    return r;
  }
  static DWORD WINAPI DriverThread(void* p) {
    (*static_cast<std::function<void()>*>(p))();
    return 0;
  }
  static inline ListRun* s_self = nullptr;
};

// Check-box groups with "Ab": the first box ticked, the second disabled; the user ticks the
// third. Lists and combo boxes start on the items their values name and write back what
// the user leaves selected.
TEST(DialogLists, GroupsListsAndCombosFollowTheirValues) {
  ListRun run;
  run.source =
      "set KEEP \"Ab\"\nset PLAIN \"Ab\"\nset SIZE \"B\"\nset PICK \"03\"\nset MANY \"AC\"\nset COLOUR \"Blue\"\n"
      "dialogs choices\n"
      "  page p \"Choices\" size 300 150\n"
      "    check-group 10 10 90 12 KEEP \"One|Two|Three\" keep-disabled\n"
      "    check-group 110 10 90 12 PLAIN \"One|Two|Three\"\n"
      "    radio-group 210 10 80 12 SIZE \"Small|Large\"\n"
      "    list 10 60 90 40 PICK \"Alpha|Beta|Gamma\" index-prefix\n"
      "    list 110 60 90 40 MANY \"One|Two|Three\" multiple letters\n"
      "    combo 210 60 80 60 COLOUR \"Red|Blue\" select\n"
      "    button 240 130 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs choices\n";
  // Identifiers: KEEP 10-12, PLAIN 13-15, SIZE 16-17, PICK 18, MANY 19, COLOUR 20.
  struct Shown {
    bool keepTicked[3], keepEnabled[3];
    int pick = -1, colour = -1, large = -1;
    std::vector<int> many;
  } shown{};
  int colours = 0;
  run.driver = [&] {
    HWND d = WaitForDialog("Choices");
    if (d == nullptr) return;
    for (int k = 0; k < 3; ++k) {
      shown.keepTicked[k] = IsDlgButtonChecked(d, 10 + k) == BST_CHECKED;
      shown.keepEnabled[k] = IsWindowEnabled(GetDlgItem(d, 10 + k)) != 0;
    }
    shown.pick = static_cast<int>(SendDlgItemMessageA(d, 18, LB_GETCURSEL, 0, 0));
    for (int i = 0; i < 3; ++i) {
      if (SendDlgItemMessageA(d, 19, LB_GETSEL, i, 0) > 0) shown.many.push_back(i);
    }
    shown.colour = static_cast<int>(SendDlgItemMessageA(d, 20, CB_GETCURSEL, 0, 0));
    shown.large = IsDlgButtonChecked(d, 17);
    PostMessageA(GetDlgItem(d, 12), BM_CLICK, 0, 0);  // the third box of each group
    PostMessageA(GetDlgItem(d, 15), BM_CLICK, 0, 0);
    PostMessageA(GetDlgItem(d, 16), BM_CLICK, 0, 0);  // Small
    WaitFor([&] { return IsDlgButtonChecked(d, 12) && IsDlgButtonChecked(d, 15) && IsDlgButtonChecked(d, 16); });
    colours = SavePicture(d, "groups");
    Press(d, "Next >");
    WaitGone(d);
  };
  std::map<std::string, std::string> values;
  run.atMarker = [&] {
    for (const char* n : {"KEEP", "PLAIN", "SIZE", "PICK", "MANY", "COLOUR"}) values[n] = Value(n);
  };
  run.Run();
  EXPECT_TRUE(shown.keepTicked[0]);
  EXPECT_FALSE(shown.keepTicked[1]);
  EXPECT_FALSE(shown.keepTicked[2]);
  EXPECT_TRUE(shown.keepEnabled[0]);
  EXPECT_FALSE(shown.keepEnabled[1]);
  EXPECT_TRUE(shown.keepEnabled[2]);
  EXPECT_EQ(shown.pick, 2);  // "03": the third item
  EXPECT_EQ(shown.many, (std::vector<int>{0, 2}));
  EXPECT_EQ(shown.colour, 1);
  EXPECT_EQ(shown.large, BST_CHECKED);
  EXPECT_GT(colours, 3);
  EXPECT_EQ(values["KEEP"], "bAC");
  EXPECT_EQ(values["PLAIN"], "AC");
  EXPECT_EQ(values["SIZE"], "A");
  EXPECT_EQ(values["PICK"], "03Gamma");
  EXPECT_EQ(values["MANY"], "A C");
  EXPECT_EQ(values["COLOUR"], "Blue");
}

// The ready-made components page, as a page of the wizard: a check list with each part's
// size, and the size of the chosen parts following a tick in the box column.
TEST(DialogLists, CheckListWithSizesAndTheChosenSize) {
  ListRun run;
  run.wizardMode = true;
  run.source =
      "set PARTS \"A\"\n"
      "dialogs parts\n"
      "  include \"tarn:components-page\" NAME \"parts\" PRODUCT \"Tarn Demo\" VARIABLE \"PARTS\" "
      "ITEMS \"Program files|Help|Samples\" SIZES \"1200 300 45\" NEXT \"parts\"\n"
      "end-dialogs\n"
      "show-dialogs parts\n";
  // Identifiers: text 10, check list 11, text 12, size 13.
  std::vector<std::string> items;
  std::vector<LRESULT> ticks;
  std::string sizeBefore, sizeAfter;
  bool followed = false;
  int colours = 0;
  run.driver = [&] {
    HWND frame = nullptr;
    HWND d = WaitForPage("Choose Components", &frame);
    if (d == nullptr) return;
    HWND list = GetDlgItem(d, 11), size = GetDlgItem(d, 13);
    items = ListItems(list);
    for (int i = 0; i < 3; ++i) ticks.push_back(SendMessageA(list, LB_GETITEMDATA, i, 0));
    WaitFor([&] { return Text(size) == "1200 k"; });
    sizeBefore = Text(size);
    SavePicture(frame, "components_before");
    int height = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
    LPARAM at = MAKELPARAM(3, 2 * height + height / 2);  // the box of the third item
    PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
    followed = WaitFor([&] { return Text(size) == "1245 k"; });
    sizeAfter = Text(size);
    colours = SavePicture(frame, "components_after");
    Press(d, "< Back");  // Back on the first page leaves the set
    WaitGone(d);
  };
  std::string parts;
  run.atMarker = [&] { parts = Value("PARTS"); };
  run.Run();
  EXPECT_EQ(items, (std::vector<std::string>{"Program files\x7F" "1200 k", "Help\x7F" "300 k", "Samples\x7F" "45 k"}));
  EXPECT_EQ(ticks, (std::vector<LRESULT>{1, 0, 0}));
  EXPECT_EQ(sizeBefore, "1200 k");
  EXPECT_TRUE(followed) << sizeAfter;
  EXPECT_GT(colours, 3);
  EXPECT_EQ(parts, "A C");
}

// The ready-made destination page: the browser opens on the default path's parent, walks
// up and into a sub-folder by double-click, changes drive, and the path its edit shows is
// the variable's value when Next is pressed; the script then makes the folder.
TEST(DialogLists, DirectoryBrowserWalksFoldersAndDrives) {
  std::string base = LongPath(test::MakeTempDirectory("browse"));
  CreateDirectoryA((base + "\\Alpha").c_str(), nullptr);
  CreateDirectoryA((base + "\\Beta").c_str(), nullptr);
  CreateDirectoryA((base + "\\Beta\\Inner").c_str(), nullptr);
  ListRun run;
  run.source =
      "dialogs folder\n"
      "  include \"tarn:destination-page\" NAME \"folder\" PRODUCT \"Tarn Demo\" VARIABLE \"DEST\" DEFAULT \"" + base +
      "\\Alpha\\NewApp\" NEEDS \"64\" NEXT \"ready\"\n"
      "  include \"tarn:ready-page\" NAME \"ready\" PRODUCT \"Tarn Demo\" VARIABLE \"DEST\"\n"
      "end-dialogs\n"
      "show-dialogs folder\n"
      "create-directory \"%DEST%\\.\"\n";  // every folder up to the last backslash
  // Identifiers: text 10, path edit 11, folder list 12, drive combo 13, hidden list 14, free space 16.
  struct Step {
    std::string edit;
    std::vector<std::string> folders;
  };
  std::vector<Step> steps;
  std::string driveShown, freeSpace, chosen;
  int colours = 0;
  run.driver = [&] {
    HWND d = WaitForDialog("Destination Folder");
    if (d == nullptr) return;
    HWND edit = GetDlgItem(d, 11), list = GetDlgItem(d, 12), combo = GetDlgItem(d, 13);
    auto record = [&] { steps.push_back({Text(edit), ListItems(list)}); };
    auto editIs = [&](const std::string& path) { return WaitFor([&] { return Lower(Text(edit)) == Lower(path); }); };
    editIs(base + "\\Alpha\\NewApp");
    record();
    colours = SavePicture(d, "browser_start");
    // Up to the parent (the item above the current folder), then into Beta.
    int current = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
    Choose(d, 12, current - 1, false, LBN_DBLCLK);
    editIs(base + "\\NewApp");
    record();
    int beta = static_cast<int>(SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Beta")));
    Choose(d, 12, beta, false, LBN_DBLCLK);
    editIs(base + "\\Beta\\NewApp");
    record();
    SavePicture(d, "browser_beta");
    // To the RAM drive M:, whose root shows the whole default path after it.
    int m = static_cast<int>(SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("m:")));
    Choose(d, 13, m, true, CBN_SELCHANGE);
    editIs("M:\\" + base.substr(3) + "\\Alpha\\NewApp");
    record();
    driveShown = Text(combo);
    SavePicture(d, "browser_drive_m");
    // Back to C: and into the folder the test made.
    int c = static_cast<int>(SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("c:")));
    Choose(d, 13, c, true, CBN_SELCHANGE);
    WaitFor([&] { return Lower(Text(edit)).rfind("c:\\", 0) == 0; });
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>((base + "\\Beta\\Inner\\NewApp").c_str()));
    chosen = Text(edit);
    freeSpace = Text(GetDlgItem(d, 16));
    Press(d, "Next >");
    WaitGone(d);
    HWND ready = WaitForDialog("Ready to Install");
    if (ready == nullptr) return;
    SavePicture(ready, "browser_ready");
    Press(ready, "Install");
    WaitGone(ready);
  };
  std::string dest;
  run.atMarker = [&] { dest = Value("DEST"); };
  run.Run();
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(Lower(steps[0].edit), Lower(base + "\\Alpha\\NewApp"));
  // The levels of the current folder end with it; its sub-folders follow.
  ASSERT_GE(steps[1].folders.size(), 3u);
  EXPECT_EQ(steps[1].folders.front(), "c:\\");
  EXPECT_EQ(steps[1].folders[steps[1].folders.size() - 2], "Alpha");
  EXPECT_EQ(steps[1].folders.back(), "Beta");
  EXPECT_EQ(steps[2].folders.back(), "Inner");
  EXPECT_EQ(steps[3].folders.at(0), "m:\\");  // the root is the current folder
  EXPECT_EQ(driveShown, "m:  scratch");
  EXPECT_GT(colours, 3);
  EXPECT_NE(freeSpace.find(" k"), std::string::npos) << freeSpace;
  EXPECT_EQ(dest, chosen);
  EXPECT_TRUE(test::Exists(base + "\\Beta\\Inner\\NewApp"));
}

// A drive that cannot be made current (its folder went away after the list was made)
// leaves the browser where it was, with the drive before chosen again in the combo.
TEST(DialogLists, ADriveThatCannotBeMadeCurrentIsReverted) {
  char prefix[MAX_PATH] = "";
  ASSERT_GT(GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix), 0u);
  std::string spare = "Z:" + std::string(prefix) + "/spare-drive", away = spare + "-away";
  for (char& c : spare) c = c == '/' ? '\\' : c;
  for (char& c : away) c = c == '/' ? '\\' : c;
  ASSERT_TRUE(test::Exists(spare)) << spare;
  std::string base = LongPath(test::MakeTempDirectory("revert"));
  ListRun run;
  run.source =
      "dialogs folder\n"
      "  page p \"Pick a folder\" size 200 130\n"
      "    directory-browser 10 10 180 90 DEST \"" + base + "\\App\"\n"
      "    button 140 110 50 14 \"OK\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs folder\n";
  // Identifiers: path edit 10, folder list 11, drive combo 12.
  std::string before, after, comboAfter;
  bool reverted = false;
  run.driver = [&] {
    HWND d = WaitForDialog("Pick a folder");
    if (d == nullptr) return;
    HWND edit = GetDlgItem(d, 10), combo = GetDlgItem(d, 12);
    before = Text(edit);
    int p = static_cast<int>(SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("p:")));
    if (p < 0 || !MoveFileA(spare.c_str(), away.c_str())) {
      Press(d, "OK");
      return;
    }
    Choose(d, 12, p, true, CBN_SELCHANGE);
    reverted = WaitFor([&] { return Text(combo).rfind("c:", 0) == 0; });
    comboAfter = Text(combo);
    after = Text(edit);
    MoveFileA(away.c_str(), spare.c_str());
    SavePicture(d, "browser_reverted");
    Press(d, "OK");
    WaitGone(d);
  };
  run.Run();
  if (!test::Exists(spare)) MoveFileA(away.c_str(), spare.c_str());
  EXPECT_TRUE(reverted) << comboAfter;
  EXPECT_EQ(Lower(before), Lower(base + "\\App"));
  EXPECT_EQ(after, before);
}

// The drive combo: every drive with its letter, fixed and RAM drives with their labels,
// network drives with their remote name (Wine gives none: the letter alone), each with the
// picture of its type; the value keeps the letter and colon.
TEST(DialogLists, DriveComboShowsLabelsAndTypes) {
  ListRun run;
  run.source =
      "set DRIVE \"m:\"\n"
      "dialogs drives\n"
      "  page p \"Drives\" size 200 120\n"
      "    text 10 10 180 10 \"Install onto drive:\"\n"
      "    drive-combo 10 22 180 90 DRIVE\n"
      "    button 140 100 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs drives\n";
  std::map<std::string, unsigned> types;
  std::string selected;
  int colours = 0;
  run.driver = [&] {
    HWND d = WaitForDialog("Drives");
    if (d == nullptr) return;
    HWND combo = GetDlgItem(d, 11);
    for (int i = 0; i < SendMessageA(combo, CB_GETCOUNT, 0, 0); ++i) {
      types[ListItem(combo, i, true)] = HIWORD(SendMessageA(combo, CB_GETITEMDATA, i, 0));
    }
    selected = Text(combo);
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    colours = SavePicture(d, "drives");
    SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
    Press(d, "Next >");
    WaitGone(d);
  };
  std::string drive;
  run.atMarker = [&] { drive = Value("DRIVE"); };
  run.Run();
  EXPECT_EQ(types["m:  scratch"], static_cast<unsigned>(DRIVE_RAMDISK));
  EXPECT_EQ(types["n:  "], static_cast<unsigned>(DRIVE_CDROM));
  EXPECT_EQ(types["o:  "], static_cast<unsigned>(DRIVE_REMOTE));
  bool fixedC = false;
  for (const auto& [text, type] : types) fixedC = fixedC || (text.rfind("c:  ", 0) == 0 && type == DRIVE_FIXED);
  EXPECT_TRUE(fixedC);
  EXPECT_EQ(selected, "m:  scratch");  // the value's drive is the current one
  EXPECT_GT(colours, 3);
  EXPECT_EQ(drive, "M:");
}

// The program-folder combo lists the Start-menu folders; an empty value keeps the page
// with the focus on the combo, a chosen folder is the value.
TEST(DialogLists, ProgramFolderComboBlocksAnEmptyValue) {
  char programs[MAX_PATH] = "";
  DWORD size = sizeof programs;
  ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                         "Programs", RRF_RT_REG_SZ, nullptr, programs, &size),
            ERROR_SUCCESS);
  std::string mine = "Tarn Lists " + std::to_string(GetCurrentProcessId());
  std::string folder = std::string(programs) + "\\" + mine;
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  ListRun run;
  run.source =
      "dialogs group\n"
      "  page p \"Program Folder\" size 200 120\n"
      "    text 10 10 180 10 \"Add the shortcuts to this folder:\"\n"
      "    program-folder-combo 10 22 180 80 GROUP \"\"\n"
      "    button 140 100 50 14 \"Next >\" finish default\n"
      "  end-page\n"
      "end-dialogs\n"
      "show-dialogs group\n";
  std::vector<std::string> items;
  bool stayed = false;
  run.driver = [&] {
    HWND d = WaitForDialog("Program Folder");
    if (d == nullptr) return;
    HWND combo = GetDlgItem(d, 11);
    items = ListItems(combo, true);
    Press(d, "Next >");
    stayed = WaitFor([&] {
      GUITHREADINFO gui{};
      gui.cbSize = sizeof gui;
      GetGUIThreadInfo(GetWindowThreadProcessId(d, nullptr), &gui);
      return gui.hwndFocus != nullptr && (gui.hwndFocus == combo || GetParent(gui.hwndFocus) == combo);
    }) && IsWindowVisible(d);
    int at = static_cast<int>(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(mine.c_str())));
    SendMessageA(combo, CB_SETCURSEL, at, 0);
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    SavePicture(d, "program_folders");
    SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
    Press(d, "Next >");
    WaitGone(d);
  };
  std::string group;
  run.atMarker = [&] { group = Value("GROUP"); };
  run.Run();
  RemoveDirectoryA(folder.c_str());
  EXPECT_NE(std::find(items.begin(), items.end(), mine), items.end());
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()).size(), items.size());  // each folder once
  EXPECT_TRUE(stayed);
  EXPECT_EQ(group, mine);
}

}  // namespace
}  // namespace tarn
