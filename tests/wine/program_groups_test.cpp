// Program groups and shortcuts through the system's program manager (the shell's DDE
// service "PROGMAN"), and the program-group list of the dialogs.
//
// Wine's shell creates a group as a folder under the user's Start Menu\Programs and
// ignores the common-group flag, so only the user's folder is checked here. Every group
// it creates opens a folder window in a process of its own; the tests close the windows
// they caused.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/script_writer.h"
#include "engine/actions/dde_rules.h"
#include "engine/actions/program_groups.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_host.h"
#include "tests/wine/change_runs.h"

namespace tarn {
namespace {

std::string ProgramsFolder() {
  char path[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::string UniqueGroup(const char* what) {
  return std::string("Tarn ") + what + " " + std::to_string(GetCurrentProcessId());
}

// The target of a shell link file.
std::string LinkTarget(const std::string& linkPath) {
  std::string target;
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    return "<no shell link object>";
  }
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    std::wstring wide(linkPath.begin(), linkPath.end());
    if (SUCCEEDED(file->Load(wide.c_str(), STGM_READ))) {
      char path[MAX_PATH] = "";
      if (SUCCEEDED(link->GetPath(path, sizeof path, nullptr, 0))) target = path;
    } else {
      target = "<cannot load>";
    }
    file->Release();
  }
  link->Release();
  return target;
}

// Waits (at most 15 s) for the folder window titled `title` that the shell opens for a
// new group, and ends the process that shows it.
bool CloseFolderWindow(const std::string& title) {
  for (int i = 0; i < 300; ++i) {
    HWND window = FindWindowA(nullptr, title.c_str());
    if (window != nullptr) {
      DWORD processId = 0;
      GetWindowThreadProcessId(window, &processId);
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
      if (process == nullptr) return false;
      PostMessageA(window, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) TerminateProcess(process, 0);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
      return true;
    }
    Sleep(50);
  }
  return false;
}

void RemoveGroupFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  RemoveDirectoryA(folder.c_str());
}

class ProgramGroups : public ::testing::Test {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }
};

// A group with two shortcuts: the folder, two links pointing at the installed programs,
// and the log's records byte-exact. The common-group flag reaches the shell (",1)]").
TEST_F(ProgramGroups, GroupWithTwoShortcuts) {
  std::string group = UniqueGroup("Group");
  std::string folder = ProgramsFolder() + "\\" + group;
  RemoveGroupFolder(folder);
  std::string installed = test::MakeTempDirectory("pg");
  std::string first = installed + "\\first.exe", second = installed + "\\second.exe";
  test::WriteWholeFile(first, "MZ first");
  test::WriteWholeFile(second, "MZ second");

  test::LoggedRun run = test::RunLogged("", [&](ScriptWriter& w) {
    w.Record(OP_BEGIN_PROGMAN).Finish();
    w.Record(OP_PROGMAN_COMMAND).U8(kProgmanAppendClosing | kProgmanCommonGroup).PerLanguage({"[CreateGroup(" + group}).Finish();
    w.Record(OP_PROGMAN_COMMAND).U8(kProgmanAppendClosing).PerLanguage({"[AddItem(" + first + ",First Program"}).Finish();
    w.Record(OP_PROGMAN_COMMAND).U8(0).PerLanguage({"[AddItem(" + second + ",Second Program)]"}).Finish();
    w.Record(OP_END_PROGMAN).Finish();
  });
  bool closed = CloseFolderWindow(group);

  EXPECT_EQ(run.result.returnValue, 0);
  EXPECT_EQ(run.records, "Icon Group: " + group + "\r\nIcon Name: First Program\r\nIcon Cmd: " + first +
                             "\r\nIcon Name: Second Program\r\nIcon Cmd: " + second + "\r\n");
  EXPECT_TRUE(closed) << "no folder window for the new group";
  EXPECT_EQ(lstrcmpiA(LinkTarget(folder + "\\First Program.lnk").c_str(), first.c_str()), 0)
      << LinkTarget(folder + "\\First Program.lnk");
  EXPECT_EQ(lstrcmpiA(LinkTarget(folder + "\\Second Program.lnk").c_str(), second.c_str()), 0)
      << LinkTarget(folder + "\\Second Program.lnk");
  RemoveGroupFolder(folder);
}

// A test run sends nothing and logs nothing.
TEST_F(ProgramGroups, TestRunLeavesTheStartMenuAlone) {
  std::string group = UniqueGroup("Test Run");
  std::string log = test::MakeTempDirectory("pgt") + "\\INSTALL.LOG";
  ScriptWriter w(test::ChangeHeader(log));
  w.Record(OP_BEGIN_PROGMAN).Finish();
  w.Record(OP_PROGMAN_COMMAND).U8(kProgmanAppendClosing).PerLanguage({"[CreateGroup(" + group}).Finish();
  w.Record(OP_END_PROGMAN).Finish();
  test::Installation i;
  i.script = w.bytes();
  i.commandLine = "/T";
  EXPECT_EQ(test::RunInstallation(i, &TarnMain).returnValue, 0);
  EXPECT_FALSE(test::Exists(ProgramsFolder() + "\\" + group));
  EXPECT_FALSE(test::Exists(log));
}

// With the host's topmost option the host window stays on top while the conversation is
// open, and only then.
TEST_F(ProgramGroups, HostWindowTopmostWhileTheConversationIsOpen) {
  static std::vector<std::string> s_states;
  s_states.clear();
  g_run.hooks.onRecord = [](const uint8_t* record) {
    if (*record != OP_SKIPPED_TEXTS) return;
    bool topmost = (GetWindowLongA(g_run.hostWindow, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    s_states.push_back(std::string(reinterpret_cast<const char*>(record + 2)) + (topmost ? " topmost" : " normal"));
  };
  ScriptWriter w(test::ChangeHeader(""));
  w.Marker("before");
  w.Record(OP_BEGIN_PROGMAN).Finish();
  w.Marker("open");
  w.Record(OP_END_PROGMAN).Finish();
  w.Marker("closed");
  test::Installation i;
  i.script = w.bytes();
  i.hostFlags = 2 | kHostTopmostForProgman;
  EXPECT_EQ(test::RunInstallation(i, &TarnMain).returnValue, 0);
  g_run.hooks.onRecord = nullptr;
  EXPECT_EQ(s_states, (std::vector<std::string>{"before normal", "open topmost", "closed normal"}));
}

std::vector<std::string> Lines(const char* list) {
  std::vector<std::string> lines;
  std::string text = list;
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "every name ends with CR LF";
  return lines;
}

bool ListedOnce(const std::vector<std::string>& lines, const std::string& name) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return lstrcmpiA(l.c_str(), name.c_str()) == 0; }) == 1;
}

bool NoDuplicates(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!ListedOnce(lines, line)) return false;
  }
  return true;
}

HDDEDATA CALLBACK NoCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// The group list from the shell folders (user and common, each name once), and from the
// program manager when no shell folder gives one; both hold a group folder made here.
TEST_F(ProgramGroups, GroupListFromShellFoldersAndFromTheProgramManager) {
  test::EngineFixture fixture;
  std::string group = UniqueGroup("Listed");
  std::string folder = ProgramsFolder() + "\\" + group;
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);

  g_run.platform.isShell4 = true;
  g_run.platform.isWinNT = true;
  ListProgramGroups();
  std::vector<std::string> fromFolders = Lines(g_run.dataBuffer);
  EXPECT_TRUE(ListedOnce(fromFolders, group)) << g_run.dataBuffer;
  EXPECT_TRUE(NoDuplicates(fromFolders)) << g_run.dataBuffer;

  // Without the shell folders and without DDE the list is empty...
  g_run.platform.isShell4 = false;
  ListProgramGroups();
  EXPECT_STREQ(g_run.dataBuffer, "");
  // ...and with DDE the program manager gives it.
  ASSERT_EQ(DdeInitializeA(&g_run.ddeInstance, &NoCallback, APPCMD_CLIENTONLY, 0), static_cast<UINT>(DMLERR_NO_ERROR));
  ListProgramGroups();
  DdeUninitialize(g_run.ddeInstance);
  g_run.ddeInstance = 0;
  std::vector<std::string> fromProgman = Lines(g_run.dataBuffer);
  EXPECT_TRUE(ListedOnce(fromProgman, group)) << g_run.dataBuffer;
  EXPECT_TRUE(NoDuplicates(fromProgman)) << g_run.dataBuffer;
  RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace tarn
