// The checks and queries scripts call to inspect the target system: conditions, file and
// program tests, free space, INI, registry and environment values, and file searches.
#include "engine/actions/system_checks.h"

#include <windows.h>
#include <mmsystem.h>
#include <tlhelp32.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/actions/action_functions.h"
#include "engine/actions/param_fields.h"
#include "engine/actions/system_check_rules.h"
#include "engine/changes/file_system.h"
#include "engine/changes/registry.h"
#include "engine/changes/system_info.h"
#include "engine/entry/late_libraries.h"
#include "engine/entry/run_state.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/message_box.h"
#include "engine/ui/progress.h"
#include "engine/ui/search_dialog.h"

namespace tarn {
namespace {

constexpr size_t kVariableNameField = 32;  // variable names of the queries: up to 31 characters

// A library loaded for the length of one question.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* path) : module_(path[0] != '\0' ? LoadLibraryA(path) : nullptr) {}
  ~LoadedLibrary() {
    if (module_) FreeLibrary(module_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  bool loaded() const { return module_ != nullptr; }
  FARPROC Find(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }

 private:
  HMODULE module_;
};

// The path of a support library the installation names in variable `variable` (its file
// name in the temporary directory), or "" when it names none.
std::string SupportLibraryPath(const char* variable) {
  char name[256];
  GetVariable(*g_run.variables, variable, name, sizeof name);
  if (name[0] == '\0') return "";
  char path[256];
  ExpandPath(*g_run.variables, path, (std::string("%TEMP%\\%") + variable + "%").c_str());
  return path;
}

using IsAdminFunction = int(__stdcall*)();
using ShellFolderFunction = int(__stdcall*)(const char* name, char* out);

// The platform's own answer: membership of the administrators' group.
bool TokenIsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}

// Cuts `text` before its last backslash (nothing when it has none).
void CutToDirectory(char* text) {
  char* last = const_cast<char*>(FindLastChar(text, '\\'));
  if (last) *last = '\0';
}

// Sets variable `name`; a value too long for the store is cut to one slot.
void Answer(const char* name, const char* value) {
  if (!SetVariable(*g_run.variables, name, value)) {
    CopyText(FindOrAddVariable(*g_run.variables, name), kValueSize, value);
  }
}

bool Silent() { return g_run.host != nullptr && g_run.host->silent != 0; }

// Shows a script's message from a check: style 0 offers cancelling the installation.
void ShowCheckMessage(const char* text, const char* caption, int style) {
  int answer = ShowMessage(nullptr, text, caption, style);
  if (answer == kAnswerCancel && g_run.host != nullptr) g_run.host->cancelState = 1;
}

SystemFacts GatherFacts(int condition, HWND window) {
  SystemFacts f;
  const PlatformInfo& p = g_run.platform;
  f.isWinNT = p.isWinNT;
  f.isWin9x = p.isWin9x;
  f.isWin98 = p.isWin98;
  f.isWinMe = p.isWinMe;
  f.isWin2000 = p.isWin2000;
  f.isShell4 = p.isShell4;
  HDC dc = GetDC(window);
  if (dc != nullptr) {
    f.haveDisplay = true;
    f.colourBits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    f.width = GetDeviceCaps(dc, HORZRES);
    f.height = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(window, dc);
  }
  MEMORYSTATUS memory{};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  f.memoryBytes = memory.dwTotalPhys;
  if (condition >= 28 && condition <= 30) {
    f.waveDevices = WaveOutputDevices();
    f.midiDevices = MidiOutputDevices();
  }
  if (condition == kConditionAdministrator) f.administrator = IsAdministrator();
  return f;
}

bool EqualFileName(const char* path, const char* name) { return lstrcmpiA(FilePart(path), name) == 0; }

bool RunningBySnapshot(const char* name, bool* available) {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  using Snapshot = HANDLE(WINAPI*)(DWORD, DWORD);
  using ProcessWalk = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);
  using ModuleWalk = BOOL(WINAPI*)(HANDLE, MODULEENTRY32*);
  auto snapshot = reinterpret_cast<Snapshot>(GetProcAddress(kernel, "CreateToolhelp32Snapshot"));
  auto processFirst = reinterpret_cast<ProcessWalk>(GetProcAddress(kernel, "Process32First"));
  auto processNext = reinterpret_cast<ProcessWalk>(GetProcAddress(kernel, "Process32Next"));
  auto moduleFirst = reinterpret_cast<ModuleWalk>(GetProcAddress(kernel, "Module32First"));
  auto moduleNext = reinterpret_cast<ModuleWalk>(GetProcAddress(kernel, "Module32Next"));
  *available = snapshot && processFirst && processNext && moduleFirst && moduleNext;
  if (!*available) return false;
  HANDLE processes = snapshot(TH32CS_SNAPPROCESS, 0);
  if (processes == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  PROCESSENTRY32 process{};
  process.dwSize = sizeof process;
  for (BOOL more = processFirst(processes, &process); more && !found; more = processNext(processes, &process)) {
    if (EqualFileName(process.szExeFile, name)) {
      found = true;
      break;
    }
    HANDLE modules = snapshot(TH32CS_SNAPMODULE, process.th32ProcessID);
    if (modules == INVALID_HANDLE_VALUE) continue;  // processes that cannot be opened are passed over
    MODULEENTRY32 module{};
    module.dwSize = sizeof module;
    for (BOOL m = moduleFirst(modules, &module); m; m = moduleNext(modules, &module)) {
      if (lstrcmpiA(module.szModule, name) == 0) {
        found = true;
        break;
      }
    }
    CloseHandle(modules);
  }
  CloseHandle(processes);
  return found;
}

bool RunningByStatusLibrary(const char* name, const char* statusLibrary) {
  LoadedLibrary library(statusLibrary);
  LoadedLibrary system(library.loaded() ? "" : "PSAPI.DLL");
  const LoadedLibrary& use = library.loaded() ? library : system;
  using EnumProcessesFunction = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
  using EnumModulesFunction = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
  using BaseNameFunction = DWORD(WINAPI*)(HANDLE, HMODULE, char*, DWORD);
  auto enumProcesses = reinterpret_cast<EnumProcessesFunction>(use.Find("EnumProcesses"));
  auto enumModules = reinterpret_cast<EnumModulesFunction>(use.Find("EnumProcessModules"));
  auto baseName = reinterpret_cast<BaseNameFunction>(use.Find("GetModuleBaseNameA"));
  if (!enumProcesses || !enumModules || !baseName) return false;
  std::vector<DWORD> ids(1024);
  DWORD bytes = 0;
  if (!enumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return false;
  std::vector<HMODULE> modules(1024);
  for (size_t i = bytes / sizeof(DWORD); i-- > 0;) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
    if (process == nullptr) continue;
    DWORD moduleBytes = 0;
    bool found = false;
    if (enumModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &moduleBytes)) {
      size_t count = moduleBytes / sizeof(HMODULE);
      if (count > modules.size()) count = modules.size();
      for (size_t m = count; m-- > 0 && !found;) {
        char moduleName[260] = "";
        if (baseName(process, modules[m], moduleName, 259) != 0) found = lstrcmpiA(moduleName, name) == 0;
      }
    }
    CloseHandle(process);
    if (found) return true;
  }
  return false;
}

// Free-space check: one pass; the caller repeats when the user chooses Retry.
enum class SpacePass { kEnough, kShortReported, kRetry, kIgnored, kAbort };

std::string SpaceVariable(void*, const std::string& name) {
  char value[256];
  GetVariable(*g_run.variables, name.c_str(), value, sizeof value);
  return value;
}

int SpaceClusterClass(void*, int drive) { return ClusterClass(drive); }

// Searches the trees of the fixed and network drives the options ask for.
void SearchDrives(const char* name, const SearchOptionBits& bits, const SearchOptions& search) {
  for (int drive = 0; drive < 26; ++drive) {
    unsigned type = DriveTypeOf(drive);
    if ((type == DRIVE_FIXED && bits.fixedDrives) || (type == DRIVE_REMOTE && bits.networkDrives)) {
      char pattern[] = "A:\\*.*";
      pattern[0] = static_cast<char>('A' + drive);
      SearchFiles(pattern, name, true, 0, search);
    }
  }
}

// One pass of the free-space check over every drive the table needs.
SpacePass CheckSpaceOnce(const char* table, int32_t offset, const char* resultVariable, bool ignoreWhenSilent) {
  bool bytesProgress = (g_run.hostFlags & 0x10000) != 0;
  if (bytesProgress) g_run.header.totalSize = static_cast<uint32_t>(-offset);
  SpaceTableContext context{&SpaceVariable, &SpaceClusterClass, nullptr};
  SpaceNeeds needs = ComputeSpaceNeeds(table, context);
  if (bytesProgress) g_run.header.totalSize += static_cast<uint32_t>(needs.installedBytes);
  for (int drive = 0; drive < 26; ++drive) {
    if (needs.needKb[drive] == 0) continue;
    char root[] = "A:\\";
    root[0] = static_cast<char>('A' + drive);
    uint64_t freeKb = FreeSpaceKb(root);
    if (freeKb >= needs.needKb[drive]) continue;
    char text[512];
    FormatShortage(text, sizeof text, Message(11), needs.needKb[drive] - freeKb, root[0]);
    if (Silent()) {
      if (ignoreWhenSilent) {
        if (resultVariable[0] != '\0') Answer(resultVariable, "I");
        return SpacePass::kIgnored;
      }
      CopyText(g_run.errorText, sizeof g_run.errorText, text);
      return SpacePass::kAbort;
    }
    for (;;) {
      int answer = ShowMessage(nullptr, text, Message(18), kStyleTwoChoices | kStyleAlternative);
      if (answer == kAnswerFirst) {
        if (!ConfirmCancel(nullptr)) continue;
        CopyText(g_run.errorText, sizeof g_run.errorText, text);
        return SpacePass::kAbort;
      }
      if (answer == kAnswerSecond) {
        if (resultVariable[0] == '\0') return SpacePass::kRetry;
        Answer(resultVariable, "R");
        return SpacePass::kShortReported;
      }
      if (resultVariable[0] != '\0') Answer(resultVariable, "I");
      return SpacePass::kIgnored;
    }
  }
  return SpacePass::kEnough;
}

}  // namespace

bool IsAdministrator() {
  if (!g_run.platform.isWinNT) return true;
  LoadedLibrary library(SupportLibraryPath("W32INST_PATH_").c_str());
  // Without the installation's support library the platform answers: a missing optional
  // library must not make an administrator into a user without rights.
  if (!library.loaded()) return TokenIsAdministrator();
  auto isAdmin = reinterpret_cast<IsAdminFunction>(library.Find("IsAdmin"));
  return isAdmin != nullptr && isAdmin() != 0;
}

bool IsModuleRunning(const char* name, const char* statusLibrary) {
  bool snapshots = false;
  if (RunningBySnapshot(name, &snapshots)) return true;
  return !snapshots && RunningByStatusLibrary(name, statusLibrary);
}

bool IsModuleRunningByStatusLibrary(const char* name, const char* statusLibrary) {
  return RunningByStatusLibrary(name, statusLibrary);
}

int ClusterClass(int drive) {
  char root[] = "A:\\";
  root[0] = static_cast<char>('A' + drive);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 1;
  return ClusterClassOfSize(static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector);
}

}  // namespace tarn

using namespace tarn;

extern "C" int __stdcall f12(ActionParams* params) {
  int32_t code;
  const char* rest = ReadParamNumber(&code, params->params);
  ConditionCode decoded = DecodeConditionCode(code);
  bool holds = ConditionHolds(decoded.condition, GatherFacts(decoded.condition, static_cast<HWND>(params->window)));
  if (holds != decoded.sense) return 0;
  if (rest[0] != '\0' && rest[0] != kFieldSeparator) {
    char text[512], caption[256];
    rest = ReadParamField(text, sizeof text, rest);
    ReadParamField(caption, sizeof caption, rest);
    ShowCheckMessage(text, caption, kStyleNoCancel);
  }
  return 1;
}

extern "C" int __stdcall f19(ActionParams* params) {
  int32_t options;
  char path[512], text[512], caption[256];
  const char* p = ReadParamNumber(&options, params->params);
  p = ReadParamField(path, sizeof path, p);
  p = ReadParamField(text, sizeof text, p);
  ReadParamField(caption, sizeof caption, p);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  bool result = false;
  switch (options & 0xC1) {
    case 0x00:
    case 0x01: {
      bool exists = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
      result = (options & 0x01) ? !exists : exists;
      break;
    }
    case 0x40:
    case 0x41: {
      WIN32_FIND_DATAA data;
      HANDLE find = FindFirstFileA(path, &data);
      if (find != INVALID_HANDLE_VALUE) {
        bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        result = (options & 0x01) ? directory : !directory;
        ::FindClose(find);
      }
      break;
    }
    case 0x80: {
      std::string probe = std::string(path) + "\\ZERVINST.%$D";
      HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      result = file == INVALID_HANDLE_VALUE;
      if (!result) {
        CloseHandle(file);
        DeleteFileA(probe.c_str());
      }
      break;
    }
    case 0x81:
      result = IsModuleRunning(path, SupportLibraryPath("PSAPI_PATH_").c_str());
      break;
    default:
      break;
  }
  SetErrorMode(SEM_NOOPENFILEERRORBOX);
  if (!result) return 0;
  if (text[0] != '\0') ShowCheckMessage(text, caption, (options & 0x06) == 0x06 ? 0 : kStyleNoCancel);
  return 1;
}

extern "C" int __stdcall f8(ActionParams* params) {
  char flag[2], variable[kVariableNameField], file[256], section[256], key[256], fallback[256];
  const char* p = ReadParamField(flag, sizeof flag, params->params);
  p = ReadParamField(variable, sizeof variable, p);
  p = ReadParamField(file, sizeof file, p);
  p = ReadParamField(section, sizeof section, p);
  p = ReadParamField(key, sizeof key, p);
  ReadParamField(fallback, sizeof fallback, p);
  char value[256] = "";
  GetPrivateProfileStringA(section, key, "", value, sizeof value, file);
  if (value[0] == '\0') {
    Answer(variable, fallback);
  } else {
    if (flag[0] != '0') CutToDirectory(value);
    Answer(variable, value);
  }
  return 0;
}

extern "C" int __stdcall f9(ActionParams* params) {
  int32_t r;
  char variable[kVariableNameField], fallback[256], valueName[256];
  std::vector<char> key(kWorkBufferSize);
  const char* p = ReadParamNumber(&r, params->params);
  p = ReadParamField(variable, sizeof variable, p);
  p = ReadParamField(key.data(), key.size(), p);
  p = ReadParamField(fallback, sizeof fallback, p);
  ReadParamField(valueName, sizeof valueName, p);
  std::vector<char> out(kWorkBufferSize, '\0');
  if ((r == 2 || r == 4) &&
      EqualNoCase(key.data(), "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")) {
    LoadedLibrary library(SupportLibraryPath("W32INST_PATH_").c_str());
    auto shellFolder = reinterpret_cast<ShellFolderFunction>(library.Find("g"));
    if (shellFolder != nullptr) {
      shellFolder(valueName, out.data());
      out.back() = '\0';
      if (out[0] != '\0') {
        Answer(variable, out.data());
        return 0;
      }
    }
  }
  // Roots beyond the five the table knows (or a negative number) read nothing.
  int root = r / 2;
  if (r < 0 || root > 4 || ReadRegistryValue(root, key.data(), out.data(), valueName, nullptr, out.size(), false) != 0) {
    Answer(variable, fallback);
    return 0;
  }
  if (r & 0x01) CutToDirectory(out.data());
  Answer(variable, out.data());
  return 0;
}

extern "C" int __stdcall f11(ActionParams* params) {
  char variable[kVariableNameField], directory[256] = "";
  ReadParamField(variable, sizeof variable, params->params);
  GetSystemDirectoryA(directory, sizeof directory);
  Answer(variable, directory);
  return 0;
}

extern "C" int __stdcall f17(ActionParams* params) {
  char flag[2], variable[kVariableNameField], name[256], fallback[256];
  const char* p = ReadParamField(flag, sizeof flag, params->params);
  p = ReadParamField(variable, sizeof variable, p);
  p = ReadParamField(name, sizeof name, p);
  ReadParamField(fallback, sizeof fallback, p);
  std::vector<char> whole(32768);
  SetLastError(ERROR_SUCCESS);
  DWORD length = name[0] != '\0' ? GetEnvironmentVariableA(name, whole.data(), static_cast<DWORD>(whole.size())) : 0;
  bool found = name[0] != '\0' && length < whole.size() && (length != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND);
  if (!found) {
    Answer(variable, fallback);
    return 0;
  }
  char value[256];
  CopyText(value, sizeof value, whole.data());
  if (flag[0] != '0') CutToDirectory(value);
  Answer(variable, value);
  return 0;
}

extern "C" int __stdcall f13(ActionParams* params) {
  int32_t options;
  char variable[kVariableNameField], name[256], fallback[256], title[256];
  const char* p = ReadParamNumber(&options, params->params);
  options &= 0xFF;
  p = ReadParamField(variable, sizeof variable, p);
  p = ReadParamField(name, sizeof name, p);
  p = ReadParamField(fallback, sizeof fallback, p);
  ReadParamField(title, sizeof title, p);
  SearchOptionBits bits = DecodeSearchOptions(options);
  SearchOptions search;
  search.options = static_cast<uint32_t>(options);
  search.depthLimit = bits.depthLimit;
  char* results = SearchResults();
  results[0] = '\0';
  if (title[0] != '\0' && !Silent() && !bits.treeOnly) {
    RunSearchDialog(static_cast<HWND>(params->window), title, [&] { SearchDrives(name, bits, search); });
  } else if (bits.treeOnly) {
    const char* last = FindLastChar(name, '\\');
    if (last != nullptr && last[1] != '\0') {
      std::string directory(static_cast<const char*>(name), last);
      SearchFiles((directory + "\\*.*").c_str(), last + 1, true, 0, search);
    }
  } else {
    SearchDrives(name, bits, search);
  }
  Answer(variable, results[0] != '\0' ? results : fallback);
  return 0;
}

extern "C" int __stdcall f22(ActionParams* params) {
  char flag[2], variable[kVariableNameField], name[256], fallback[256], title[256];
  std::vector<char> list(kWorkBufferSize);
  const char* p = ReadParamField(flag, sizeof flag, params->params);
  p = ReadParamField(variable, sizeof variable, p);
  p = ReadParamField(name, sizeof name, p);
  p = ReadParamField(fallback, sizeof fallback, p);
  p = ReadParamField(list.data(), list.size(), p);
  ReadParamField(title, sizeof title, p);
  char found[256] = "";
  auto search = [&] { SearchAlongPath(name, list.data(), found, sizeof found); };
  if (title[0] != '\0' && !Silent()) RunSearchDialog(static_cast<HWND>(params->window), title, search);
  else search();
  if (found[0] == '\0') {
    Answer(variable, fallback);
    return 0;
  }
  if (flag[0] != '0') CutToDirectory(found);
  Answer(variable, found);
  return 0;
}

extern "C" int __stdcall f23(ActionParams* params) {
  if (g_run.host != nullptr) g_run.host->bytesDone = 0;
  int32_t options, offset;
  char resultVariable[kVariableNameField];
  const char* p = ReadParamNumber(&options, params->params);
  p = ReadParamNumber(&offset, p);
  p = ReadParamField(resultVariable, sizeof resultVariable, p);
  std::string table = p;  // the rest: the parameter buffer may be reused while messages show
  if (resultVariable[0] != '\0') Answer(resultVariable, "");
  for (;;) {
    switch (CheckSpaceOnce(table.c_str(), offset, resultVariable, (options & 0x01) != 0)) {
      case SpacePass::kRetry:
        continue;
      case SpacePass::kAbort:
        return 1;
      default:
        return 0;
    }
  }
}
