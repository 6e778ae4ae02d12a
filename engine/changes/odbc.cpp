// The ODBC steps: installing a driver (opcode 25), which tells the script where the
// driver manager and the driver's files belong, and adding or updating a data source
// (opcode 26). Both go through the system's ODBC installer library, loaded for the step.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/actions/system_action_rules.h"
#include "engine/entry/run_state.h"
#include "engine/script/steps.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"

namespace tarn {
namespace {

constexpr uint8_t kSourceWithDialogs = 0x01;
constexpr uint8_t kSourceThroughOdbccp32 = 0x02;
constexpr uint8_t kSystemSource = 0x04;

constexpr WORD kAddSource = 1;           // ODBC_ADD_DSN
constexpr WORD kConfigSource = 2;        // ODBC_CONFIG_DSN
constexpr WORD kAddSystemSource = 4;     // ODBC_ADD_SYS_DSN
constexpr WORD kConfigSystemSource = 5;  // ODBC_CONFIG_SYS_DSN
constexpr short kInstallerSuccess = 0;
constexpr short kInstallerSuccessWithInfo = 1;

// The installer's functions, in its 32-bit calling convention.
using InstallDriverManager = BOOL(WINAPI*)(LPSTR path, WORD capacity, WORD* length);
using InstallDriver = BOOL(WINAPI*)(LPCSTR infFile, LPCSTR driver, LPSTR path, WORD capacity, WORD* length);
using ConfigDataSource = BOOL(WINAPI*)(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes);
using InstallerError = short(WINAPI*)(WORD error, DWORD* code, LPSTR message, WORD capacity, WORD* length);

struct LibraryHolder {
  HMODULE module;
  explicit LibraryHolder(HMODULE m) : module(m) {}
  ~LibraryHolder() {
    if (module != nullptr) FreeLibrary(module);
  }
  LibraryHolder(const LibraryHolder&) = delete;
  LibraryHolder& operator=(const LibraryHolder&) = delete;
};

HMODULE LoadInstaller(bool odbccp32) {
  if (odbccp32) return LoadLibraryExA("ODBCCP32.DLL", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return LoadLibraryA("ODBCINST.DLL");
}

template <typename Function>
Function Find(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Expands `text` into the shared data buffer as a list in the installer's form: items
// ended by NUL and the list by one more. One byte of the buffer is kept for that zero.
const char* ExpandList(const char* text) {
  char* list = g_run.dataBuffer;
  ExpandText(*g_run.variables, list, text, kWorkBufferSize - 1);
  MakeNulList(list, std::strlen(list));
  return list;
}

const char* NextString(const char* s) { return s + std::strlen(s) + 1; }

}  // namespace

int OdbcInstallDriverStep(const uint8_t* record) {
  bool odbccp32 = record[1] != 0;
  const char* managerName = reinterpret_cast<const char*>(record + 2);
  const char* driverName = NextString(managerName);
  const char* driverItems = NextString(driverName);
  VariableStore& vars = *g_run.variables;
  char* managerDirectory = FindOrAddVariable(vars, managerName);
  char* driverDirectory = FindOrAddVariable(vars, driverName);
  if (g_run.options.runMode == kRunTest) {
    char system[kValueSize];
    GetVariable(vars, "SYS", system, sizeof system);
    CopyText(managerDirectory, kValueSize, system);
    CopyText(driverDirectory, kValueSize, system);
    return 0;
  }
  SetVariable(vars, "INSTALL_RESULT", "");
  LibraryHolder library(LoadInstaller(odbccp32));
  auto installManager = library.module ? Find<InstallDriverManager>(library.module, "SQLInstallDriverManager") : nullptr;
  auto installDriver = library.module ? Find<InstallDriver>(library.module, "SQLInstallDriver") : nullptr;
  // Without the library or its functions nothing is installed: the script must see that.
  if (installManager == nullptr || installDriver == nullptr) SetVariable(vars, "INSTALL_RESULT", "E");
  if (library.module == nullptr) return 0;

  // The installer wants room for a whole path (MAX_PATH); the variables take 255
  // characters of it.
  char directory[MAX_PATH] = "";
  WORD length = 0;
  if (installManager != nullptr && installManager(directory, sizeof directory, &length)) {
    CopyText(managerDirectory, kValueSize, directory);
  }
  const char* items = ExpandList(driverItems);
  if (items[0] != '\0' && installDriver != nullptr) {
    directory[0] = '\0';
    if (installDriver(nullptr, items, directory, sizeof directory, &length)) {
      CopyText(driverDirectory, kValueSize, directory);
    }
  }
  return 0;
}

int OdbcConfigSourceStep(const uint8_t* record) {
  VariableStore& vars = *g_run.variables;
  SetVariable(vars, "INSTALL_RESULT", "");
  uint8_t flags = record[1];
  const char* driverText = reinterpret_cast<const char*>(record + 2);
  const char* attributesText = NextString(driverText);
  HWND parent = nullptr;
  if (flags & kSourceWithDialogs) parent = g_run.progressWindow != nullptr ? g_run.progressWindow : g_run.hostWindow;

  bool odbccp32 = (flags & kSourceThroughOdbccp32) != 0;
  LibraryHolder library(LoadInstaller(odbccp32));
  auto configure = library.module ? Find<ConfigDataSource>(library.module, "SQLConfigDataSource") : nullptr;
  if (configure == nullptr) {
    SetVariable(vars, "INSTALL_RESULT", "E");
    return 0;
  }
  char driver[kValueSize];
  ExpandPath(vars, driver, driverText);
  const char* attributes = ExpandList(attributesText);

  bool system = odbccp32 && (flags & kSystemSource) != 0;
  if (configure(parent, system ? kAddSystemSource : kAddSource, driver, attributes)) return 0;
  if (configure(parent, system ? kConfigSystemSource : kConfigSource, driver, attributes)) return 0;

  SetVariable(vars, "INSTALL_RESULT", "E");
  auto lastError = odbccp32 ? Find<InstallerError>(library.module, "SQLInstallerError") : nullptr;
  if (lastError == nullptr) return 0;
  DWORD code = 0;
  char message[256] = "";
  WORD messageLength = 0;
  short got = lastError(1, &code, message, sizeof message, &messageLength);
  if (got != kInstallerSuccess && got != kInstallerSuccessWithInfo) return 0;
  char result[kValueSize];
  std::snprintf(result, sizeof result, "%s (%lu)", message, static_cast<unsigned long>(code));
  SetVariable(vars, "INSTALL_RESULT", result);
  return 0;
}

}  // namespace tarn
