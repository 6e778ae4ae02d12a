// Drives the restminder installer through its pages as a person would, from a thread of
// its own process: it starts the setup program, waits for each page, saves a picture of
// the screen, checks what the page shows and presses its buttons. Used by the end-to-end
// test (tests/e2e/restminder_e2e.sh) and by scripts/demo.sh --visible.
//
//   restminder_driver install SETUP PICTURES LANG FOLDER GROUP
//       every page, with Back on the licence and the Start-menu pages; the folder and the
//       Start-menu folder typed in; Install; the finish page's "start restminder now";
//       then waits for restminder's window. LANG is en or zh (the texts to press).
//   restminder_driver cancel SETUP PICTURES LANG
//       Cancel on the licence page, answered "continue" first and "cancel" then: the
//       setup ends with 1602.
//   restminder_driver upgrade SETUP PICTURES en FOLDER GROUP
//       with restminder running: the pages show FOLDER and GROUP and the installed
//       version; Install asks to close restminder, the driver closes it and retries;
//       Finish without starting it.
//   restminder_driver quit
//       closes a running restminder through its own Quit command.
// Exit code 0 when everything was as expected; otherwise each fault is printed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/screenshot.h"

namespace {

int g_faults = 0;

void Fault(const std::string& what) {
  std::printf("FAULT: %s\n", what.c_str());
  std::fflush(stdout);
  ++g_faults;
}

std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}

std::string Utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}

// The texts of the installer the driver looks for, in each language (UTF-8).
struct Texts {
  const char *welcome, *licence, *folder, *group, *ready, *finish;
  const char *back, *cancel, *agree, *startNow, *continueChoice, *cancelChoice, *question, *progress;
};
const Texts kEnglish = {"Welcome", "Licence Agreement", "Destination Folder", "Start Menu Folder", "Ready to Install",
                        "Installation Complete", "< &Back", "Cancel", "I &Agree", "&Start restminder now",
                        "&Continue", "&Cancel", "Setup", "Installation progress"};
const Texts kChinese = {"欢迎", "许可协议", "安装位置", "开始菜单文件夹", "准备安装", "安装完成",
                        "< 上一步(&B)", "取消", "我同意(&A)", "立即启动 restminder(&S)", "继续(&C)", "取消(&C)",
                        "安装", "安装进度"};

struct Setup {
  PROCESS_INFORMATION pi{};
  bool Start(const std::string& program) {
    std::wstring line = L"\"" + Wide(program) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      Fault("the setup program " + program + " did not start");
      return false;
    }
    return true;
  }
  ~Setup() {
    if (pi.hProcess == nullptr) return;
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  DWORD ExitCode(DWORD waitMs) {
    if (WaitForSingleObject(pi.hProcess, waitMs) != WAIT_OBJECT_0) return 0xFFFFFFFF;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }
};

bool OfProcess(HWND w, DWORD process) {
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  return owner == process;
}

void Picture(HWND window, const char* name);

// The visible dialog of `process` with this caption, waited for up to `waitMs`; when it
// does not come, the screen is pictured as restminder_LANG_missing.png.
HWND WaitForDialog(DWORD process, const char* caption, DWORD waitMs = 30000) {
  std::wstring c = Wide(caption);
  for (DWORD waited = 0; waited < waitMs; waited += 50) {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"#32770", c.c_str())) != nullptr) {
      if (OfProcess(w, process) && IsWindowVisible(w) && IsWindowEnabled(w)) return w;
    }
    Sleep(50);
  }
  Fault(std::string("no window \"") + caption + "\"");
  Picture(nullptr, "missing");
  return nullptr;
}

bool WaitGone(HWND w) {
  for (int i = 0; i < 600; ++i) {
    if (!IsWindow(w) || !IsWindowVisible(w)) return true;
    Sleep(50);
  }
  Fault("a window did not close");
  return false;
}

std::string TextOf(HWND w) {
  wchar_t text[2048] = L"";
  SendMessageW(w, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
  return Utf8(text);
}

// Every text the dialog's children show, one after another.
std::string AllTexts(HWND dialog) {
  std::string all;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) all += TextOf(c) + "\n";
  return all;
}

HWND Child(HWND dialog, const char* text) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (TextOf(c) == text) return c;
  }
  return nullptr;
}

bool Press(HWND dialog, const char* text) {
  HWND button = Child(dialog, text);
  if (button == nullptr) {
    Fault(std::string("no button \"") + text + "\" on \"" + TextOf(dialog) + "\"");
    return false;
  }
  PostMessageW(button, BM_CLICK, 0, 0);
  return true;
}

// The button of the Enter key: Next, I Agree, Install or Start.
bool PressDefault(HWND dialog) {
  LRESULT id = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  HWND button = HIWORD(id) == DC_HASDEFID ? GetDlgItem(dialog, LOWORD(id)) : nullptr;
  if (button == nullptr) {
    Fault("no default button on \"" + TextOf(dialog) + "\"");
    return false;
  }
  PostMessageW(button, BM_CLICK, 0, 0);
  return true;
}

// The page's text field: a plain edit (the folder browser's path field is one), or the
// field of a combo box that may be typed into (the program-folder list).
HWND FieldWindow(HWND dialog) {
  HWND edit = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
  if (edit != nullptr) return edit;
  for (HWND combo = nullptr; (combo = FindWindowExW(dialog, combo, L"ComboBox", nullptr)) != nullptr;) {
    edit = FindWindowExW(combo, nullptr, L"Edit", nullptr);
    if (edit != nullptr) return edit;
  }
  return nullptr;
}

void Type(HWND dialog, const std::string& text) {
  HWND edit = FieldWindow(dialog);
  if (edit == nullptr) return Fault("no field on \"" + TextOf(dialog) + "\"");
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

std::string FieldOf(HWND dialog) {
  HWND edit = FieldWindow(dialog);
  return edit ? TextOf(edit) : std::string();
}

// The first page may take long: the first program started under another locale has Wine
// make its font caches for it.
constexpr DWORD kFirstPageMs = 120000;

std::string g_pictures;
std::string g_language;

// The whole screen once the page has painted, as PICTURES\restminder_LANG_NAME.png.
void Picture(HWND window, const char* name) {
  if (window != nullptr) tarn::test::PaintNow(window);
  Sleep(400);
  std::string path = g_pictures + "\\restminder_" + g_language + "_" + name + ".png";
  if (!tarn::test::SaveScreen(Wide(path))) Fault("no picture " + path);
}

void Expect(bool ok, const std::string& what) {
  if (!ok) Fault(what);
}

// restminder's main window (its class and its process's file name).
HWND FindReminder() {
  HWND w = nullptr;
  while ((w = FindWindowExW(nullptr, w, L"TForm1", nullptr)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    wchar_t path[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    if (h != nullptr) {
      QueryFullProcessImageNameW(h, 0, path, &size);
      CloseHandle(h);
    }
    std::wstring p = path;
    for (auto& ch : p) ch = static_cast<wchar_t>(towlower(ch));
    if (p.size() >= 14 && p.compare(p.size() - 14, 14, L"restminder.exe") == 0) return w;
  }
  return nullptr;
}

int Install(const std::string& program, const Texts& t, const std::string& folder, const std::string& group) {
  Setup setup;
  if (!setup.Start(program)) return 1;
  DWORD id = setup.pi.dwProcessId;
  HWND page = WaitForDialog(id, t.welcome, kFirstPageMs);
  if (page == nullptr) return 1;
  Expect(AllTexts(page).find("2.1") != std::string::npos, "the welcome page does not name the version");
  Picture(page, "1_welcome");
  PressDefault(page);
  // Licence: Back to the welcome page and forward again.
  if ((page = WaitForDialog(id, t.licence)) == nullptr) return 1;
  Picture(page, "2_licence");
  Expect(AllTexts(page).find(g_language == "zh" ? "许可协议" : "LICENCE AGREEMENT") != std::string::npos,
         "the licence page does not show the licence of its language");
  Press(page, t.back);
  if ((page = WaitForDialog(id, t.welcome)) == nullptr) return 1;
  PressDefault(page);
  if ((page = WaitForDialog(id, t.licence)) == nullptr) return 1;
  Press(page, t.agree);
  // Destination folder: the default is shown, another is typed.
  if ((page = WaitForDialog(id, t.folder)) == nullptr) return 1;
  Expect(FieldOf(page) == "C:\\Program Files\\Restminder", "the folder page shows \"" + FieldOf(page) + "\"");
  Picture(page, "3_folder");
  Type(page, folder);
  PressDefault(page);
  // Start-menu folder: typed, Back (the folder stays as typed), forward again.
  if ((page = WaitForDialog(id, t.group)) == nullptr) return 1;
  Expect(FieldOf(page) == "Restminder", "the Start-menu page shows \"" + FieldOf(page) + "\"");
  Type(page, group);
  Picture(page, "4_group");
  Press(page, t.back);
  if ((page = WaitForDialog(id, t.folder)) == nullptr) return 1;
  Expect(FieldOf(page) == folder, "back on the folder page, it shows \"" + FieldOf(page) + "\"");
  PressDefault(page);
  if ((page = WaitForDialog(id, t.group)) == nullptr) return 1;
  Expect(FieldOf(page) == group, "back on the Start-menu page, it shows \"" + FieldOf(page) + "\"");
  PressDefault(page);
  // Ready: both choices are shown.
  if ((page = WaitForDialog(id, t.ready)) == nullptr) return 1;
  std::string ready = AllTexts(page);
  Expect(ready.find(group) != std::string::npos, "the ready page does not name the Start-menu folder");
  Expect(ready.find(folder.substr(folder.rfind('\\'))) != std::string::npos, "the ready page does not name the folder");
  Picture(page, "5_ready");
  PressDefault(page);
  // The files install behind the progress window, with the billboard; then the finish
  // page. The progress may be over before it can be pictured: that is no fault.
  std::wstring progressCaption = Wide(t.progress);
  for (int i = 0; i < 100; ++i) {
    HWND progress = FindWindowW(nullptr, progressCaption.c_str());
    if (progress != nullptr && IsWindowVisible(progress)) {
      Picture(nullptr, "6_progress");
      break;
    }
    Sleep(20);
  }
  if ((page = WaitForDialog(id, t.finish, 60000)) == nullptr) return 1;
  Picture(page, "7_finish");
  Press(page, t.startNow);
  DWORD code = setup.ExitCode(60000);
  Expect(code == 0, "the setup ended with " + std::to_string(code));
  HWND reminder = nullptr;
  for (int i = 0; i < 600 && reminder == nullptr; ++i) {
    reminder = FindReminder();
    if (reminder == nullptr) Sleep(50);
  }
  Expect(reminder != nullptr, "restminder's window did not appear");
  return g_faults == 0 ? 0 : 1;
}

int Cancel(const std::string& program, const Texts& t) {
  Setup setup;
  if (!setup.Start(program)) return 1;
  DWORD id = setup.pi.dwProcessId;
  HWND page = WaitForDialog(id, t.welcome, kFirstPageMs);
  if (page == nullptr) return 1;
  PressDefault(page);
  if ((page = WaitForDialog(id, t.licence)) == nullptr) return 1;
  Press(page, t.cancel);
  // The question: continue first (the page stays), cancel then.
  HWND question = WaitForDialog(id, t.question);
  if (question == nullptr) return 1;
  Picture(question, "cancel_question");
  Press(question, t.continueChoice);
  WaitGone(question);
  if ((page = WaitForDialog(id, t.licence)) == nullptr) return 1;
  Press(page, t.cancel);
  if ((question = WaitForDialog(id, t.question)) == nullptr) return 1;
  Press(question, t.cancelChoice);
  DWORD code = setup.ExitCode(30000);
  Expect(code == 1602, "a cancelled setup ended with " + std::to_string(code));
  return g_faults == 0 ? 0 : 1;
}

int Quit();

// An upgrade while restminder runs: the pages show the folders chosen before and the
// note about the installed version; Install asks to close restminder, which the driver
// does (as the user would from its menu) before it chooses Retry; Finish without starting.
int Upgrade(const std::string& program, const Texts& t, const std::string& folder, const std::string& group) {
  Expect(FindReminder() != nullptr, "restminder does not run before the upgrade");
  Setup setup;
  if (!setup.Start(program)) return 1;
  DWORD id = setup.pi.dwProcessId;
  HWND page = WaitForDialog(id, t.welcome, kFirstPageMs);
  if (page == nullptr) return 1;
  PressDefault(page);
  if ((page = WaitForDialog(id, t.licence)) == nullptr) return 1;
  Press(page, t.agree);
  if ((page = WaitForDialog(id, t.folder)) == nullptr) return 1;
  Expect(FieldOf(page) == folder, "the upgrade's folder page shows \"" + FieldOf(page) + "\"");
  PressDefault(page);
  if ((page = WaitForDialog(id, t.group)) == nullptr) return 1;
  Expect(FieldOf(page) == group, "the upgrade's Start-menu page shows \"" + FieldOf(page) + "\"");
  PressDefault(page);
  if ((page = WaitForDialog(id, t.ready)) == nullptr) return 1;
  Expect(AllTexts(page).find("Restminder 2.1 is installed here") != std::string::npos,
         "the ready page of an upgrade does not say so");
  Picture(page, "upgrade_ready");
  PressDefault(page);
  HWND busy = WaitForDialog(id, "Restminder");
  if (busy == nullptr) return 1;
  Expect(AllTexts(busy).find("restminder is running") != std::string::npos, "the question does not name restminder");
  Picture(busy, "running_question");
  Quit();
  Press(busy, "&Retry");
  if ((page = WaitForDialog(id, t.finish, 60000)) == nullptr) return 1;
  Press(page, "&Finish");
  DWORD code = setup.ExitCode(60000);
  Expect(code == 0, "the upgrade ended with " + std::to_string(code));
  Sleep(1000);
  Expect(FindReminder() == nullptr, "restminder was started though Finish was chosen");
  return g_faults == 0 ? 0 : 1;
}

int Quit() {
  HWND reminder = FindReminder();
  if (reminder == nullptr) return 0;
  PostMessageW(reminder, WM_COMMAND, 203, 0);  // the Quit item of its menu
  for (int i = 0; i < 200 && IsWindow(reminder); ++i) Sleep(50);
  Expect(!IsWindow(reminder), "restminder did not quit");
  return g_faults == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> a;
  for (int i = 1; i < argc; ++i) a.push_back(Utf8(argv[i]));
  if (a.size() == 1 && a[0] == "quit") return Quit();
  if (a.size() < 4) {
    std::printf("usage: restminder_driver install|cancel SETUP PICTURES LANG [FOLDER GROUP] | quit\n");
    return 2;
  }
  g_pictures = a[2];
  g_language = a[3];
  CreateDirectoryW(Wide(g_pictures).c_str(), nullptr);
  const Texts& t = g_language == "zh" ? kChinese : kEnglish;
  if (a[0] == "install" && a.size() == 6) return Install(a[1], t, a[4], a[5]);
  if (a[0] == "cancel") return Cancel(a[1], t);
  if (a[0] == "upgrade" && a.size() == 6) return Upgrade(a[1], t, a[4], a[5]);
  std::printf("unknown command\n");
  return 2;
}
