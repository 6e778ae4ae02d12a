/*
 * Fills the variable store's first slots before the script runs. Slot 2 maps "%%" to "%", and
 * slots 3 to 7 hold the Windows, system, System32, temporary and installer directories. Named
 * variables follow: the fonts directory, disk number, line break, current time and banner values.
 * In the directory-override mode, each directory is shown for confirmation as soon as it is
 * stored, and leaving any prompt makes CreateBuiltinVariables return false. FontsDirectory reads
 * slots 3 and 4, so it runs only after the directory loop.
 */
#include "engine/script/builtin_variables.h"

#include <windows.h>

#include <cstdio>

#include "engine/changes/file_system.h"
#include "engine/entry/run_state.h"
#include "engine/script/text.h"
#include "engine/ui/banner.h"
#include "engine/ui/prompts.h"

namespace tarn {
namespace {

struct DirectorySlot {
  const char* name;
  const char* label;  // shown when the directory is confirmed in the override mode
};
// Entry i belongs to slot 3 + i, and that slot number is the case chosen in QueryDirectory. The
// order here must match those cases.
constexpr DirectorySlot kDirectorySlots[] = {
    {"%WIN%", "Windows"}, {"%SYS%", "System"}, {"%SYS32%", "System32"},
    {"%TEMP%", "Temp"},   {"%INST%", "Source"},
};

void QueryDirectory(int slot, char* out, size_t size) {
  out[0] = '\0';
  switch (slot) {
    case 3:
      GetWindowsDirectoryA(out, static_cast<UINT>(size));
      break;
    case 4:
    case 5:
      GetSystemDirectoryA(out, static_cast<UINT>(size));
      break;
    case 6:
      MakeTemporaryFile(nullptr, out, size, true);
      break;
    case 7:
      // The installer path is cut at its last backslash, so "C:\Setup\inst.exe" gives "C:\Setup".
      // A path with no backslash is kept whole.
      if (g_run.host->installerPath != nullptr) {
        CopyText(out, size, g_run.host->installerPath);
        const char* slash = FindLastChar(out, '\\');
        if (slash != nullptr) *const_cast<char*>(slash) = '\0';
      }
      break;
  }
  CutTrailing(out, "\\");
}

// The override mode's path prompt for one directory: the answer becomes its value and the
// directories of the answer are made. False when the user leaves the installation.
bool ConfirmDirectory(const char* label, char* value) {
  char caption[256];
  CopyText(caption, sizeof caption, Message(8));
  AppendText(caption, sizeof caption, label);
  AppendText(caption, sizeof caption, Message(9));
  // value is the slot's own storage, so the answer replaces the directory in place. Any prompt
  // result other than 1 counts as leaving.
  if (AskForPath(caption, Message(10), value) != 1) return false;
  CreateDirectories(value);
  return true;
}

bool CanCreateFileIn(const char* directory) {
  char probe[MAX_PATH];
  // CREATE_NEW fails if the probe file already exists, so an existing file is never overwritten,
  // and the probe is deleted once created.
  std::snprintf(probe, sizeof probe, "%s\\ZERVINST.%%$E", directory);
  // System error boxes (for example on read-only or missing media) are suppressed for the probe,
  // and the previous mode is restored afterwards.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HANDLE file = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool created = file != INVALID_HANDLE_VALUE;
  if (created) {
    CloseHandle(file);
    DeleteFileA(probe);
  }
  SetErrorMode(previous);
  return created;
}

void FontsDirectory(char* out, size_t size) {
  const VariableStore& v = *g_run.variables;
  const char* windows = v.values[3];
  const char* system = v.values[4];
  // Before version 4 shells, fonts go to the system directory.
  if (!g_run.platform.isShell4) {
    CopyText(out, size, system);
    return;
  }
  char shared[MAX_PATH];
  DWORD sharedSize = sizeof shared;
  HKEY key;
  bool sharedInstallation = false;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0,
                    KEY_READ, &key) == ERROR_SUCCESS) {
    sharedInstallation = RegQueryValueExA(key, "SharedDir", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(shared), &sharedSize) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  char systemFonts[MAX_PATH];
  std::snprintf(systemFonts, sizeof systemFonts, "%s\\Fonts", system);
  // System\Fonts is used only when the Setup key has a SharedDir value and a file can be made
  // there. Otherwise Windows\Fonts is used.
  if (sharedInstallation && CanCreateFileIn(systemFonts)) {
    CopyText(out, size, systemFonts);
  } else {
    std::snprintf(out, size, "%s\\Fonts", windows);
  }
}

uint64_t SecondsSince1970() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // FILETIME counts 100-nanosecond ticks since 1601. Dividing by 10,000,000 gives seconds, and
  // subtracting 11644473600 moves the origin to 1970.
  return ticks / 10000000ull - 11644473600ull;
}

}  // namespace

bool CreateBuiltinVariables() {
  VariableStore& v = *g_run.variables;
  WriteSlotDirect(v, 2, "%%", "%");
  // The count covers slots 0 to 2. Slot 0 already holds %CMDLINE%.
  v.count = 3;
  for (int i = 0; i < 5; ++i) {
    int slot = 3 + i;
    char value[MAX_PATH];
    QueryDirectory(slot, value, sizeof value);
    WriteSlotDirect(v, slot, kDirectorySlots[i].name, value);
    // The count grows after each slot is written, so a refused confirmation returns with every
    // slot stored so far counted.
    v.count = static_cast<uint16_t>(slot + 1);
    if (g_run.options.runMode == kRunDirectoryOverride &&
        !ConfirmDirectory(kDirectorySlots[i].label, v.values[slot])) {
      return false;
    }
  }
  char fonts[MAX_PATH];
  FontsDirectory(fonts, sizeof fonts);
  SetVariable(v, "FONTS", fonts);

  char number[32];
  SetVariable(v, "DISK_NUMBER", "1");
  SetVariable(v, "CRLF", "\r\n");
  std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(SecondsSince1970()));
  SetVariable(v, "INSTALL_SDTVAL", number);
  // The dialog procedure's address is written as decimal text, so the script can hand it on as a
  // number.
  std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&BannerDlg)));
  SetVariable(v, "BANNER_DLGPRC_", number);
  SetVariable(v, "BANNER_DLGRES_", "1540");
  std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(g_run.engineInstance)));
  SetVariable(v, "BANNER_INSTAN_", number);
  return true;
}

}  // namespace tarn
