// The directory browser and the drive list: the folder list shows the levels of the
// current folder and its sub-folders, the drive combo the drives; the process's current
// drive and folder are the browser's position.
#include "engine/ui/directory_browser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/changes/system_info.h"
#include "engine/entry/run_state.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/list_rules.h"

namespace tarn {
namespace {

// Kinds of folder-list item, kept in the high word of the item data with the level index in the
// low word: a sub-folder of the current folder, a folder on the path to it, and the current folder
// itself.
constexpr WORD kFolderSub = 10;
constexpr WORD kFolderOnPath = 11;
constexpr WORD kFolderCurrent = 12;
constexpr UINT kDriveEntries = 0xC000;  // DDL_DRIVES | DDL_EXCLUSIVE

std::string ListText(HWND list, int index, bool combo) {
  // LB_ERR (-1) for a bad index gives an empty string; otherwise the buffer has one byte more than
  // the length, for the terminating zero.
  LRESULT length = SendMessageA(list, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, index, 0);
  if (length < 0) return {};
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(list, combo ? CB_GETLBTEXT : LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}

std::string CurrentDirectory() {
  char now[MAX_PATH] = "";
  DWORD n = GetCurrentDirectoryA(sizeof now, now);
  // A result at or above the buffer size is the size needed rather than a length, so a path too
  // long for MAX_PATH counts as none.
  if (n == 0 || n >= sizeof now) return {};
  return now;
}

// The current folder with each component spelled as it is stored on disk.
std::string CurrentLongDirectory() {
  std::string now = CurrentDirectory();
  char spelled[MAX_PATH] = "";
  DWORD n = GetLongPathNameA(now.c_str(), spelled, sizeof spelled);
  return n != 0 && n < sizeof spelled ? std::string(spelled) : now;
}

// The browser's default path, kept in the work area of its entry in the loaded set.
char* WorkArea(const ControlEntry& c) {
  static char none[1] = "";
  // An entry without a work area, or no loaded block, gets a one-byte empty string; the only
  // write, in FillDirectoryBrowser, is guarded by workAreaSize.
  if (c.workAreaSize == 0 || g_run.dialogs.blockData == nullptr) return none;
  return reinterpret_cast<char*>(g_run.dialogs.blockData + c.workAreaOffset);
}

std::string RemoteName(char letter) {
  using Query = DWORD(WINAPI*)(LPCSTR, LPSTR, LPDWORD);
  // The library is loaded only for this query and freed before returning; a missing library or
  // function, or a failing call, gives an empty name.
  HMODULE mpr = LoadLibraryA("MPR.DLL");
  if (mpr == nullptr) return {};
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(mpr, "WNetGetConnectionA")));
  char local[3] = {letter, ':', '\0'};
  char remote[kValueSize] = "";
  DWORD size = sizeof remote;
  std::string name;
  if (query != nullptr && query(local, remote, &size) == NO_ERROR) name = remote;
  FreeLibrary(mpr);
  return name;
}

std::string VolumeLabel(char letter) {
  char root[4] = {letter, ':', '\\', '\0'};
  char label[MAX_PATH] = "";
  if (!GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0)) return {};
  return label;
}

void RefillBrowser(HWND dialog, const ControlEntry& c) {
  HWND edit = GetDlgItem(dialog, c.first);
  HWND list = GetDlgItem(dialog, c.first + 1);
  HWND hidden = GetDlgItem(dialog, c.first + 3);
  std::string current = CurrentLongDirectory();
  SetWindowTextA(edit, BrowserEditText(current.c_str(), WorkArea(c), c.flags & kBrowserKeepLast).c_str());

  // Drawing is held off while both lists are emptied and filled, then the list is redrawn once.
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  SendMessageA(hidden, LB_RESETCONTENT, 0, 0);
  std::vector<std::string> levels = PathLevels(current.c_str());
  // Each level of the current path becomes an item in order, and the last is the current folder:
  // with three levels currentIndex is 2 and that item gets MAKELONG(2, kFolderCurrent).
  int currentIndex = static_cast<int>(levels.size()) - 1;
  for (int i = 0; i <= currentIndex; ++i) {
    LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(levels[static_cast<size_t>(i)].c_str()));
    WORD type = i == currentIndex ? kFolderCurrent : kFolderOnPath;
    SendMessageA(list, LB_SETITEMDATA, at, MAKELONG(i, type));
  }
  std::string pattern = current;
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += "*.*";
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // Names starting with '.' are passed over, which drops "." and ".." along with any other
      // folder whose name starts with a dot.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != '.') {
        std::string name = FolderDisplayName(found.cFileName);
        SendMessageA(hidden, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      }
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  LRESULT count = SendMessageA(hidden, LB_GETCOUNT, 0, 0);
  // The sub-folders come from the hidden sorted list in its order, all at level currentIndex + 1.
  for (int i = 0; i < count; ++i) {
    std::string name = ListText(hidden, i, false);
    LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageA(list, LB_SETITEMDATA, at, MAKELONG(currentIndex + 1, kFolderSub));
  }
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  RECT client{};
  GetClientRect(list, &client);
  LRESULT itemHeight = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
  LRESULT items = SendMessageA(list, LB_GETCOUNT, 0, 0);
  // When the items overflow the client height, the level before the current one becomes the top
  // item, e.g. currentIndex 2 puts item 1 at the top.
  if (itemHeight > 0 && items * itemHeight > client.bottom) {
    SendMessageA(list, LB_SETTOPINDEX, currentIndex > 1 ? currentIndex - 1 : 0, 0);
  }
  SendMessageA(list, LB_SETCURSEL, currentIndex, 0);
}

}  // namespace

bool MakeDriveCurrent(char letter) {
  char drive[3] = {letter, ':', '\0'};
  // A drive without a backslash makes that drive's own current folder current, not its root.
  return SetCurrentDirectoryA(drive) != 0;
}

void FillDriveList(HWND combo, HWND hidden) {
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  SendMessageA(hidden, LB_RESETCONTENT, 0, 0);
  SendMessageA(hidden, LB_DIR, kDriveEntries, reinterpret_cast<LPARAM>("*"));
  std::string current = CurrentDirectory();
  // The | 0x20 folds the letter to lower case, the case that the index letter - 'a' below takes
  // the entry letters to be in.
  char currentLetter = current.empty() ? 0 : static_cast<char>(current[0] | 0x20);
  LRESULT count = SendMessageA(hidden, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    char letter = DriveEntryLetter(ListText(hidden, i, false).c_str());
    if (letter == 0) continue;
    int index = letter - 'a';
    unsigned type = DriveTypeOf(index);
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
    std::string extra;
    if (type == DRIVE_FIXED || type == DRIVE_RAMDISK) extra = DriveLabelText(VolumeLabel(letter).c_str());
    else if (type == DRIVE_REMOTE) extra = DriveLabelText(RemoteName(letter).c_str());
    std::string text = DriveItemText(letter, extra);
    LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // A fixed drive (DRIVE_FIXED, 3) at letter c gives (3 << 16) | 2 = 0x30002.
    SendMessageA(combo, CB_SETITEMDATA, at, static_cast<LPARAM>((type << 16) | static_cast<unsigned>(index)));
    if (letter == currentLetter) SendMessageA(combo, CB_SETCURSEL, at, 0);
  }
}

void FillDirectoryBrowser(HWND dialog, bool firstFill, const ControlEntry& c, const char* defaultPath) {
  // The default path as expanded, up to its first line end, is kept for the refills.
  std::string path = defaultPath;
  path = path.substr(0, path.find('\r'));
  if (c.workAreaSize != 0) CopyText(WorkArea(c), c.workAreaSize, path.c_str());
  // Reading the path back from the work area makes this fill use the same text as the refills; an
  // entry without a work area reads back an empty path.
  path = WorkArea(c);

  char drive = 0;
  std::string directory;
  BrowserStart(path.c_str(), c.flags & kBrowserKeepLast, &drive, &directory);
  // With no drive in the start path, or one that cannot be made current, the drive of the WIN
  // variable is used instead.
  if (drive == 0 || !MakeDriveCurrent(drive)) {
    char windows[kValueSize] = "";
    GetVariable(*g_run.variables, "WIN", windows, sizeof windows);
    if (windows[0] != '\0') MakeDriveCurrent(windows[0]);
  }
  // The root of the now-current drive is entered first, so the browser stays at the root when the
  // folder cannot be entered.
  SetCurrentDirectoryA("\\");
  if (!directory.empty()) SetCurrentDirectoryA(directory.c_str());  // a folder not there yet: the root stays
  FillDriveList(GetDlgItem(dialog, c.first + 2), GetDlgItem(dialog, c.first + 3));
  RefillBrowser(dialog, c);
  // Only the first fill moves the edit one pixel right and makes it one pixel narrower, so refills
  // do not shift it again.
  if (firstFill) {
    HWND edit = GetDlgItem(dialog, c.first);
    RECT r{};
    GetWindowRect(edit, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    MoveWindow(edit, r.left + 1, r.top, r.right - r.left - 1, r.bottom - r.top, TRUE);
  }
}

void BrowserCommand(HWND dialog, const ControlEntry& c, WORD id, WORD notification) {
  if (id == c.first + 1 && notification == LBN_DBLCLK) {
    HWND list = GetDlgItem(dialog, id);
    LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (selected < 0) return;
    WORD type = HIWORD(SendMessageA(list, LB_GETITEMDATA, selected, 0));
    if (type == kFolderCurrent) return;
    std::string path = ListText(list, static_cast<int>(selected), false);
    // A sub-folder's text is entered as a name below the current folder, while a level on the path
    // is rebuilt from items 0 to selected by JoinLevels.
    if (type == kFolderOnPath) {
      std::vector<std::string> items;
      for (int i = 0; i <= selected; ++i) items.push_back(ListText(list, i, false));
      path = JoinLevels(items, static_cast<size_t>(selected));
    }
    if (SetCurrentDirectoryA(path.c_str())) RefillBrowser(dialog, c);
  } else if (id == c.first + 2 && notification == CBN_SELCHANGE) {
    HWND combo = GetDlgItem(dialog, id);
    std::string before = CurrentDirectory();
    // The drive before the change, or 'C' when the current folder cannot be read, is where a
    // failed change goes back to.
    char remembered = before.empty() ? 'C' : before[0];
    LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (selected < 0) return;
    std::string text = ListText(combo, static_cast<int>(selected), true);
    char letter = text.empty() ? 0 : text[0];
    std::string there;
    if (letter != 0 && MakeDriveCurrent(letter) && !(there = CurrentDirectory()).empty()) {
      // Setting the drive's current folder again checks that it can still be entered; when it
      // cannot, the drive's root is used.
      if (!SetCurrentDirectoryA(there.c_str())) {
        char root[4] = {letter, ':', '\\', '\0'};
        SetCurrentDirectoryA(root);
      }
      RefillBrowser(dialog, c);
      SendMessageA(GetDlgItem(dialog, c.first + 1), LB_SETTOPINDEX, 0, 0);
    } else {
      MakeDriveCurrent(remembered);
      char shown[3] = {static_cast<char>(remembered | 0x20), ':', '\0'};
      // CB_SELECTSTRING matches a prefix without regard to case, so the combo goes back to the
      // entry beginning with the remembered drive.
      SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(shown));
    }
  }
}

}  // namespace tarn
