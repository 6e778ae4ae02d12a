// Opcodes 15, 4 and 16: a conversation with the program manager ("PROGMAN"/"PROGMAN")
// carries the script's group and item commands; each command sent is logged. The same
// conversation partner lists the program groups when no shell folder does.
#include "engine/actions/program_groups.h"

#include <windows.h>
#include <ddeml.h>

#include <cstring>
#include <string>

#include "engine/actions/dde_rules.h"
#include "engine/changes/file_system.h"
#include "engine/changes/install_log.h"
#include "engine/changes/registry.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_format.h"
#include "engine/script/script_reader.h"
#include "engine/script/steps.h"
#include "engine/script/variables.h"

namespace tarn {
namespace {

constexpr DWORD kCommandTimeoutMs = 1000;
constexpr DWORD kGroupsTimeoutMs = 5000;
constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

bool IsTestRun() { return g_run.options.runMode == kRunTest; }

// Holds a DDE string handle of the engine's instance.
class DdeString {
 public:
  explicit DdeString(const char* text) : handle_(DdeCreateStringHandleA(g_run.ddeInstance, text, CP_WINANSI)) {}
  ~DdeString() {
    if (handle_ != nullptr) DdeFreeStringHandle(g_run.ddeInstance, handle_);
  }
  DdeString(const DdeString&) = delete;
  DdeString& operator=(const DdeString&) = delete;
  HSZ get() const { return handle_; }

 private:
  HSZ handle_;
};

HCONV ConnectToProgramManager() {
  if (g_run.ddeInstance == 0) return nullptr;
  DdeString progman("PROGMAN");
  if (progman.get() == nullptr) return nullptr;
  return DdeConnect(g_run.ddeInstance, progman.get(), progman.get(), nullptr);
}

void KeepHostTopmost(bool topmost) {
  if (!(g_run.hostFlags & kHostTopmostForProgman) || g_run.hostWindow == nullptr) return;
  SetWindowPos(g_run.hostWindow, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Appends the directories under the folder named by `valueName` of the shell-folder key.
void ListGroupsOfShellFolder(int root, const char* valueName) {
  char folder[kValueSize];
  if (ReadRegistryValue(root, kShellFolders, folder, valueName, nullptr, sizeof folder, false) != 0) return;
  std::string pattern = std::string(folder) + "\\*.*";
  FindRecord found;
  if (FindFirst(pattern.c_str(), 0, &found) != 0) return;
  do {
    if ((found.attributes & FILE_ATTRIBUTE_DIRECTORY) && found.name[0] != '.') {
      AppendGroupName(g_run.dataBuffer, kWorkBufferSize, found.name, std::strlen(found.name));
    }
  } while (FindNext(&found) == 0);
  FindClose(&found);
}

void ListGroupsOfProgramManager() {
  HCONV conversation = ConnectToProgramManager();
  if (conversation == nullptr) return;
  DdeString groups("GROUPS");
  HDDEDATA answer = groups.get() == nullptr ? nullptr
                                            : DdeClientTransaction(nullptr, 0, conversation, groups.get(), CF_TEXT,
                                                                   XTYP_REQUEST, kGroupsTimeoutMs, nullptr);
  if (answer != nullptr) {
    DWORD size = 0;
    const char* data = reinterpret_cast<const char*>(DdeAccessData(answer, &size));
    // At most one byte less than the buffer: the list's terminating zero needs the last.
    if (data != nullptr) AppendGroupList(g_run.dataBuffer, kWorkBufferSize, data, size < kWorkBufferSize ? size : kWorkBufferSize - 1);
    DdeUnaccessData(answer);
    DdeFreeDataHandle(answer);
  }
  DdeDisconnect(conversation);
}

}  // namespace

int BeginProgmanStep(const uint8_t*) {
  if (IsTestRun()) return 0;
  // A second begin without an end does not leave the first conversation open.
  if (g_run.progmanConversation != nullptr) DdeDisconnect(g_run.progmanConversation);
  g_run.progmanConversation = ConnectToProgramManager();
  KeepHostTopmost(true);
  return 0;
}

int ProgmanCommandStep(const uint8_t* record) {
  if (IsTestRun()) return 0;
  uint8_t flags = record[1];
  const char* text = SelectLanguageStrings(reinterpret_cast<const char*>(record + 2), 1);
  char expanded[kProgmanExpandedLimit + 1];
  ExpandText(*g_run.variables, expanded, text, sizeof expanded);
  std::string command = ProgmanCommand(expanded, flags, g_run.platform.isWin9x);
  if (g_run.progmanConversation != nullptr) {
    // The outcome does not matter: the script goes on whatever the program manager does.
    DdeClientTransaction(reinterpret_cast<BYTE*>(command.data()), static_cast<DWORD>(command.size() + 1),
                         g_run.progmanConversation, nullptr, 0, XTYP_EXECUTE, kCommandTimeoutMs, nullptr);
  }
  WriteProgramGroupRecord(command);
  return 0;
}

int EndProgmanStep(const uint8_t*) {
  if (IsTestRun()) return 0;
  if (g_run.progmanConversation != nullptr) DdeDisconnect(g_run.progmanConversation);
  g_run.progmanConversation = nullptr;  // a second end, or a command after it, reaches nobody
  KeepHostTopmost(false);
  return 0;
}

void ListProgramGroups() {
  g_run.dataBuffer[0] = '\0';
  if (g_run.platform.isShell4) {
    ListGroupsOfShellFolder(kRootCurrentUser, "Programs");
    if (g_run.platform.isWinNT) ListGroupsOfShellFolder(kRootLocalMachine, "Common Programs");
    if (g_run.dataBuffer[0] != '\0') return;
  }
  ListGroupsOfProgramManager();
}

}  // namespace tarn
