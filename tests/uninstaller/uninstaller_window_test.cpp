// The uninstaller as a person sees it: started on an installation log, it asks before it
// starts, shows its progress window while it asks about a shared file nobody counts any
// more, and ends with a message that names what it kept. The test presses the buttons
// and saves pictures of the screen under artifacts/.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "tests/support/screenshot.h"

namespace {

constexpr char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

std::string Uninstaller() {
  const char* path = std::getenv("TARNUNINST_EXE");
  return path ? path : "tarnuninst.exe";
}

std::wstring Artifact(const char* name) {
  const char* dir = std::getenv("TARN_ARTIFACTS");
  std::string path = dir ? dir : "artifacts";
  CreateDirectoryA(path.c_str(), nullptr);
  path += std::string("\\uninstaller_") + name + ".png";
  return std::wstring(path.begin(), path.end());
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Write(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// An installation as its log records it: a folder, a file and a shared file counted once.
struct Installed {
  std::string folder, file, shared, log;
  Installed() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    folder = std::string(temp) + "tarn-uninst-window-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    file = folder + "\\readme.txt";
    shared = folder + "\\shared.dll";
    log = folder + "\\INSTALL.LOG";
    Write(file, "read me\r\n");
    Write(shared, "shared\r\n");
    Write(log, "***  Installation Started 12/12/2026 9:05  ***\r\nTitle: Window Test Setup\r\nSource: C:\\SETUP.EXE\r\n"
               "Made Dir: " + folder + "\r\nFile Copy: " + file + "\r\nFile Copy: " + shared + "\r\n");
    SetCounter(1);
  }
  ~Installed() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, shared.c_str());
      RegCloseKey(key);
    }
    DeleteFileA(file.c_str());
    DeleteFileA(shared.c_str());
    DeleteFileA(log.c_str());
    RemoveDirectoryA(folder.c_str());
  }
  void SetCounter(DWORD count) {
    HKEY key;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    RegSetValueExA(key, shared.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    RegCloseKey(key);
  }
  DWORD Counter() {
    HKEY key;
    DWORD count = 99, size = sizeof count;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      RegQueryValueExA(key, shared.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
      RegCloseKey(key);
    }
    return count;
  }
};

struct Started {
  PROCESS_INFORMATION pi{};
  explicit Started(const std::string& arguments) {
    std::string line = "\"" + Uninstaller() + "\" " + arguments;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) << line;
  }
  ~Started() {
    if (pi.hProcess != nullptr) {
      if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
  DWORD ExitCode() {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }
  // A visible window of the uninstaller's process with this class and caption.
  HWND Wait(const char* windowClass, const char* caption) {
    for (int i = 0; i < 1000; ++i) {
      HWND w = nullptr;
      while ((w = FindWindowExA(nullptr, w, windowClass, caption)) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == pi.dwProcessId && IsWindowVisible(w)) return w;
      }
      Sleep(20);
    }
    return nullptr;
  }
};

// Every text of a message box's static controls.
std::string TextOf(HWND box) {
  std::string text;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char className[32], buffer[2048];
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Static") != 0) continue;
    GetWindowTextA(child, buffer, sizeof buffer);
    text += buffer;
  }
  return text;
}

void Press(HWND box, int button) {
  HWND control = GetDlgItem(box, button);
  ASSERT_NE(control, nullptr) << button;
  PostMessageA(control, BM_CLICK, 0, 0);
}

TEST(Uninstaller, AsksShowsItsProgressAndEndsWithWhatItKept) {
  Installed installed;
  Started run("\"" + installed.log + "\"");
  HWND confirm = run.Wait("#32770", "Uninstall");
  ASSERT_NE(confirm, nullptr) << "no confirmation";
  EXPECT_NE(TextOf(confirm).find("Remove Window Test Setup and all of its components"), std::string::npos)
      << TextOf(confirm);
  Sleep(300);  // let the box finish painting before the picture
  EXPECT_TRUE(tarn::test::SaveScreen(Artifact("confirm")));
  Press(confirm, IDYES);

  HWND question = run.Wait("#32770", "Remove shared file");
  ASSERT_NE(question, nullptr) << "no question about the shared file";
  EXPECT_NE(TextOf(question).find(installed.shared), std::string::npos) << TextOf(question);
  HWND progress = run.Wait("TarnUninstallProgress", "Removing Window Test Setup");
  ASSERT_NE(progress, nullptr) << "no progress window while it asks";
  Sleep(300);
  EXPECT_TRUE(tarn::test::SaveScreen(Artifact("progress")));
  Press(question, IDNO);

  HWND done = run.Wait("#32770", "Uninstall");
  ASSERT_NE(done, nullptr) << "no final message";
  std::string text = TextOf(done);
  EXPECT_NE(text.find("Window Test Setup was removed from this computer."), std::string::npos) << text;
  EXPECT_NE(text.find("kept: " + installed.shared + " (shared: its counter is now 0)"), std::string::npos) << text;
  Sleep(300);
  EXPECT_TRUE(tarn::test::SaveScreen(Artifact("done")));
  Press(done, IDOK);
  EXPECT_EQ(run.ExitCode(), 0u);
  EXPECT_FALSE(Exists(installed.file));
  EXPECT_TRUE(Exists(installed.shared));
  EXPECT_EQ(installed.Counter(), 0u);
  EXPECT_FALSE(Exists(installed.log));
  EXPECT_TRUE(Exists(installed.folder));  // it still holds the shared file
}

TEST(Uninstaller, NoAtTheQuestionChangesNothing) {
  Installed installed;
  Started run("\"" + installed.log + "\"");
  HWND confirm = run.Wait("#32770", "Uninstall");
  ASSERT_NE(confirm, nullptr);
  Press(confirm, IDNO);
  EXPECT_EQ(run.ExitCode(), 1602u);
  EXPECT_TRUE(Exists(installed.file));
  EXPECT_TRUE(Exists(installed.log));
  EXPECT_EQ(installed.Counter(), 1u);
}

TEST(Uninstaller, AMissingLogFailsWithACode) {
  Started run("/S \"C:\\no such folder\\INSTALL.LOG\"");
  EXPECT_EQ(run.ExitCode(), 1603u);
}

}  // namespace

namespace {

// Program items and groups as the shell's program-manager service makes them: a link
// named after the item in a folder named after the group, under the programs folder.
TEST(Uninstaller, ProgramItemsAndTheirGroupGo) {
  Installed installed;
  char programs[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, TRUE));
  std::string group = std::string(programs) + "\\Tarn Window Test";
  std::string kept = std::string(programs) + "\\Tarn Window Test Other";
  CreateDirectoryA(group.c_str(), nullptr);
  CreateDirectoryA(kept.c_str(), nullptr);
  Write(group + "\\Read Me.lnk", "link");
  Write(group + "\\app.lnk", "link");
  Write(kept + "\\Mine.lnk", "the user's own");
  {
    HANDLE f = CreateFileA(installed.log.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string more = "Icon Group: Tarn Window Test\r\nIcon Name: Read Me\r\nIcon Cmd: notepad.exe " + installed.file +
                       "\r\nIcon Name: \r\nIcon Cmd: C:\\App\\app.exe /x\r\nIcon Group: Tarn Window Test Other\r\n";
    DWORD written = 0;
    WriteFile(f, more.data(), static_cast<DWORD>(more.size()), &written, nullptr);
    CloseHandle(f);
  }
  installed.SetCounter(2);  // no question about the shared file
  Started run("/S \"" + installed.log + "\"");
  EXPECT_EQ(run.ExitCode(), 0u);
  EXPECT_FALSE(Exists(group + "\\Read Me.lnk"));
  EXPECT_FALSE(Exists(group + "\\app.lnk"));
  EXPECT_FALSE(Exists(group));
  EXPECT_TRUE(Exists(kept + "\\Mine.lnk"));  // a group that holds anything else stays
  DeleteFileA((kept + "\\Mine.lnk").c_str());
  RemoveDirectoryA(kept.c_str());
}

std::string Read(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  char buffer[8192];
  DWORD got = 0;
  ReadFile(file, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

// A start-up file goes back to its content before the edit; the file as it is now is
// kept under the next free number, since anyone may have changed it since.
TEST(Uninstaller, AnEditedStartUpFileGoesBackAndItsCurrentContentIsKept) {
  Installed installed;
  std::string target = installed.folder + "\\AUTOEXEC.BAT";
  std::string backup = installed.folder + "\\AUTOEXEC.001";
  Write(target, "edited\r\n");
  Write(backup, "before\r\n");
  Write(installed.folder + "\\AUTOEXEC.002", "an older copy\r\n");
  HANDLE f = CreateFileA(installed.log.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  std::string more = "File Edit: " + target + "\r\nBackup Copy: " + backup + "\r\n";
  DWORD written = 0;
  WriteFile(f, more.data(), static_cast<DWORD>(more.size()), &written, nullptr);
  CloseHandle(f);
  installed.SetCounter(2);
  Started run("/S \"" + installed.log + "\"");
  EXPECT_EQ(run.ExitCode(), 0u);
  EXPECT_EQ(Read(target), "before\r\n");
  EXPECT_FALSE(Exists(backup));
  EXPECT_EQ(Read(installed.folder + "\\AUTOEXEC.003"), "edited\r\n");
  EXPECT_EQ(Read(installed.folder + "\\AUTOEXEC.002"), "an older copy\r\n");
  for (const char* name : {"\\AUTOEXEC.BAT", "\\AUTOEXEC.002", "\\AUTOEXEC.003"}) {
    DeleteFileA((installed.folder + name).c_str());
  }
}

// A damaged log is undone up to the damage; the rest cannot be, so the run counts as
// failed and the log stays for another try.
TEST(Uninstaller, ADamagedLogIsUndoneUpToTheDamageAndKept) {
  Installed installed;
  std::string later = installed.folder + "\\later.txt";
  Write(later, "after the damage\r\n");
  HANDLE f = CreateFileA(installed.log.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  std::string more = "RegDB Name: lost\r\nFile Copy: " + later + "\r\n";
  DWORD written = 0;
  WriteFile(f, more.data(), static_cast<DWORD>(more.size()), &written, nullptr);
  CloseHandle(f);
  installed.SetCounter(2);
  std::string report = installed.folder + "\\report.txt";
  Started run("/S /LOG=\"" + report + "\" \"" + installed.log + "\"");
  EXPECT_EQ(run.ExitCode(), 1603u);
  EXPECT_FALSE(Exists(installed.file));  // before the damage: undone
  EXPECT_TRUE(Exists(later));            // after it: not read, not touched
  EXPECT_TRUE(Exists(installed.log));
  std::string text = Read(report);
  EXPECT_NE(text.find("could not read the rest of the log: line 7, a record line out of its record"), std::string::npos)
      << text;
  DeleteFileA(later.c_str());
  DeleteFileA(report.c_str());
}

}  // namespace
