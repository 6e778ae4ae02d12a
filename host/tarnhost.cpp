// The setup stub: a setup program is this program with an archive appended. It finds its
// archive, unpacks the engine and the script, fills the host record, paints the
// background, hands the run to TarnMain, and afterwards starts the program or the restart
// the engine left for it and exits with a code deployment tools understand (0 installed,
// 1602 cancelled, 1603 failed, 3010 restart still needed, 1641 restarting).
//
// Before anything runs, the setup file is checked whole: its record, its length, and the
// CRC-32 of the engine, the script and what the engine reads before the file data. A
// damaged setup file ends with a message and exit code 1603, having changed nothing.
// Engine folders left in the temporary directory by killed setups are removed.
//
// Its own switches: "/S" runs the installation silently, "/NORESTART" never restarts,
// "/D=folder" (last) gives the script's destination variable its value. The whole command
// line is passed to the engine, which ignores switches it does not know.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "engine/entry/host_record.h"
#include "host/archive_codec.h"
#include "host/destination_slot.h"
#include "host/exit_code.h"
#include "host/setup_format.h"

// Every setup carries this program, so it stays small: Win32, the C library that Windows
// has, and zlib's inflate; no C++ library, no exceptions, no allocation but the system's.

namespace {

using tarn::HostRecord;
using TarnMainFunction = int(__stdcall*)(HostRecord*, const char*, int32_t*, char*, char*);
using PaintFunction = void(__stdcall*)(uint32_t, HDC);

constexpr UINT kHostTimer = 8297;

HostRecord g_record{};
// The engine's disk prompt: asked for a part of a split archive that is not beside the
// setup program, so that the user can point to another folder or medium.
using DiskPromptFunction = int32_t(__stdcall*)(int32_t failed, int32_t nextFile);
DiskPromptFunction g_diskPrompt = nullptr;
bool AskForMissingPart(uint32_t) { return g_diskPrompt != nullptr && g_diskPrompt(0, 1) == 0; }
tarn::SetupRecord g_setup{};
FARPROC g_displayGraphics = nullptr;

void PaintGradient(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  const int16_t* c = g_setup.gradientColours;
  int height = client.bottom > 0 ? client.bottom : 1;
  for (int y = 0; y < height; y += 4) {
    int r = c[0] + c[3] * y / height, g = c[1] + c[4] * y / height, b = c[2] + c[5] * y / height;
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    HBRUSH brush = CreateSolidBrush(RGB(clamp(r), clamp(g), clamp(b)));
    RECT band{0, y, client.right, y + 4};
    FillRect(dc, &band, brush);
    DeleteObject(brush);
  }
}

LRESULT CALLBACK BackgroundProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      // Covered by an opaque tile, or only new pictures to add over what is on screen
      // (screen state bits 0 and 1): the background stays as it is.
      if (!(g_record.screenState & 0x03)) PaintGradient(window, dc);
      // The engine paints its pictures and billboards over the background.
      if (g_displayGraphics != nullptr) reinterpret_cast<PaintFunction>(g_displayGraphics)(0, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      // The engine places pictures and videos by the background's size: it is kept current.
      g_record.backgroundWidth = LOWORD(lParam);
      g_record.backgroundHeight = HIWORD(lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kHostTimer) g_record.timerWaiting = 0;
      return 0;
    case WM_CLOSE:
      return 0;  // the engine decides when the installation ends
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool g_silent = false;

// A silent run shows nothing: its failure is only the exit code.
void Fail(const char* text) {
  if (!g_silent) MessageBoxA(nullptr, text, "Setup", MB_OK | MB_ICONSTOP);
}

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD size) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  DWORD got = 0;
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &got, nullptr) && got == size;
}

// The stub's own failures end with the code installation tools share for a failed
// installation.
constexpr int kExitSetupFailed = tarn::kSetupFailed;
constexpr const char* kDamagedText = "This setup file is damaged and cannot be used. Please obtain a new copy of it.";

int EndSetup(const char* text) {
  Fail(text);
  return kExitSetupFailed;
}

// `first` and `second` joined into `out`; false when they do not fit (a path is never cut).
bool JoinPath(char* out, size_t size, const char* first, const char* second) {
  size_t a = std::strlen(first), b = std::strlen(second);
  if (a + b >= size) return false;
  std::memcpy(out, first, a);
  std::memcpy(out + a, second, b + 1);
  return true;
}

// The engine's private folder in the temporary directory: TRN and the process id. False
// when the temporary directory's path leaves no room for it.
bool EngineFolder(DWORD processId, char* out, size_t size) {
  char temp[MAX_PATH], name[16] = "TRN";
  DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) return false;
  _ultoa(processId, name + 3, 10);
  return JoinPath(out, size, temp, name);
}

void RemoveEngineFolder(const char* folder) {
  char engine[MAX_PATH];
  if (JoinPath(engine, sizeof engine, folder, "\\TARN0132.DLL")) DeleteFileA(engine);
  RemoveDirectoryA(folder);
}

// Folders left by setups that were killed: the process they name runs no more.
void SweepStaleEngineFolders() {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  WIN32_FIND_DATAA found;
  char pattern[MAX_PATH];
  if (!JoinPath(pattern, sizeof pattern, temp, "TRN*")) return;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const char* digits = found.cFileName + 3;
    size_t length = std::strlen(digits);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || length == 0 || length > 10 ||
        std::strspn(digits, "0123456789") != length) {
      continue;
    }
    DWORD id = static_cast<DWORD>(std::strtoul(digits, nullptr, 10));
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    bool gone;
    if (process != nullptr) {
      gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;  // ended, still known by a handle
      CloseHandle(process);
    } else {
      gone = GetLastError() == ERROR_INVALID_PARAMETER;  // else it runs, but is not ours to open
    }
    char folder[MAX_PATH];
    if (gone && JoinPath(folder, sizeof folder, temp, found.cFileName)) RemoveEngineFolder(folder);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

// The setup record after the stub's image: found, whole, and the file neither cut nor
// lengthened. False for a damaged setup file, and for a stub that carries nothing.
bool ReadSetupRecord(HANDLE file, bool* hasArchive) {
  uint8_t headers[4096] = {};
  DWORD got = 0;
  LARGE_INTEGER size{};
  *hasArchive = false;
  if (file == INVALID_HANDLE_VALUE || !ReadFile(file, headers, sizeof headers, &got, nullptr) ||
      !GetFileSizeEx(file, &size)) {
    return false;
  }
  uint32_t recordAt = tarn::PeImageEnd(headers, got);
  *hasArchive = recordAt != 0 && static_cast<uint64_t>(size.QuadPart) > recordAt;
  if (!*hasArchive || !ReadAt(file, recordAt, &g_setup, sizeof g_setup)) return false;
  return std::memcmp(g_setup.magic, tarn::kSetupMagic, sizeof g_setup.magic) == 0 &&
         g_setup.recordCrc == tarn::SetupRecordCrc(g_setup) && g_setup.archiveOffset == recordAt + sizeof g_setup &&
         tarn::SetupFileLengthSound(headers, got, uint64_t{g_setup.archiveOffset} + g_setup.firstPartSize,
                                    static_cast<uint64_t>(size.QuadPart));
}

enum class Unpacked { kSound, kDamaged, kWriteFailed };

// The engine into its file: exactly engineSize bytes that match engineCrc. A write
// failure leaves the system's reason as the last error.
Unpacked UnpackEngine(HANDLE file) {
  uint32_t crc = 0, size = 0;
  tarn::ExpandResult result =
      tarn::ExpandArchiveEntry(g_setup.enginePackedSize, file, nullptr, g_setup.engineSize, &crc, &size);
  if (result == tarn::ExpandResult::kWriteFailed) return Unpacked::kWriteFailed;
  bool sound = result == tarn::ExpandResult::kDone && size == g_setup.engineSize && crc == g_setup.engineCrc;
  return sound ? Unpacked::kSound : Unpacked::kDamaged;
}

// The script into `script` (scriptSize bytes), then a check of what the engine reads
// itself before the file data: the auxiliary entries it will find and the dialog block.
// Afterwards the archive stands right after the script again.
bool ScriptAndEntriesSound(uint8_t* script) {
  uint32_t crc = 0, size = 0;
  if (tarn::ExpandArchiveEntry(g_setup.scriptPackedSize, nullptr, script, g_setup.scriptSize, &crc, &size) !=
          tarn::ExpandResult::kDone ||
      size != g_setup.scriptSize) {
    return false;
  }
  uint32_t afterScript = tarn::ArchivePosition();
  bool present[4] = {(g_setup.hostFlags & 0x8000) != 0, (g_setup.hostFlags & 0x20000) != 0,
                     g_setup.packedSize[2] != 0, g_setup.packedSize[3] != 0};
  for (int i = 0; i < 4; ++i) {
    if (present[i] && tarn::ExpandArchiveEntry(g_setup.packedSize[i], nullptr, nullptr, 0xFFFFFFFF, &crc, &size) !=
                          tarn::ExpandResult::kDone) {
      return false;
    }
  }
  if (tarn::ExpandArchiveEntry(g_setup.dialogBlockPackedSize, nullptr, nullptr, g_setup.dialogBlockSize, &crc,
                               &size) != tarn::ExpandResult::kDone ||
      size != g_setup.dialogBlockSize) {
    return false;
  }
  return crc == g_setup.scriptCrc && tarn::SeekArchiveTo(afterScript);
}

// The command line after the program's own name.
const char* CommandTail() {
  const char* line = GetCommandLineA();
  bool quoted = false;
  while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
    if (*line == '"') quoted = !quoted;
    ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

// A switch of the stub's own ("/S", "/NORESTART"), standing alone and in any case.
bool HasSwitch(const char* tail, const char* name) {
  size_t length = std::strlen(name), size = std::strlen(tail);
  for (size_t i = 0; i + length <= size; ++i) {
    if (_strnicmp(tail + i, name, length) == 0 &&
        (i + length == size || tail[i + length] == ' ' || tail[i + length] == '\t') &&
        (i == 0 || tail[i - 1] == ' ')) {
      return true;
    }
  }
  return false;
}

bool HasSilentSwitch(const char* tail) { return HasSwitch(tail, "/S"); }

// The system's list of files to replace at the next start, as one block of bytes; files
// the run queued show as a change of it.
struct RenameList {
  RenameList() = default;
  RenameList(const RenameList&) = delete;
  RenameList& operator=(const RenameList&) = delete;
  ~RenameList() {
    if (data != nullptr) HeapFree(GetProcessHeap(), 0, data);
  }
  bool operator==(const RenameList& other) const {
    return size == other.size && (size == 0 || std::memcmp(data, other.data, size) == 0);
  }
  BYTE* data = nullptr;
  DWORD size = 0;
};

void ReadPendingRenames(RenameList* list) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return;
  }
  DWORD size = 0;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS &&
      size > 0) {
    list->data = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (list->data != nullptr &&
        RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, list->data, &size) == ERROR_SUCCESS) {
      list->size = size;
    }
  }
  RegCloseKey(key);
}

bool RestartComputer() {
  HANDLE token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
  }
  return ExitWindowsEx(EWX_REBOOT, 0) != 0;
}

bool StartProgram(const char* program, const char* arguments) {
  // The program's path and its arguments as the engine left them: both are bounded.
  char command[MAX_PATH + 1024 + 4];
  size_t p = std::strlen(program), a = std::strlen(arguments);
  if (p + a + 4 > sizeof command) return false;
  command[0] = '"';
  std::memcpy(command + 1, program, p);
  command[p + 1] = '"';
  command[p + 2] = ' ';
  std::memcpy(command + p + 3, arguments, a + 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// After the run: the restart or program the engine asked for, and the exit code that
// tells a deployment tool how the installation ended.
int FinishSetup(int result, int32_t exitCode, const char* runProgram, const char* runArguments,
                const RenameList& renamesBefore, bool noRestart) {
  char arguments[1024];
  lstrcpynA(arguments, runArguments, sizeof arguments);
  CharUpperA(arguments);
  tarn::EngineOutcome outcome;
  outcome.tarnMainResult = result;
  outcome.exitCode = exitCode;
  outcome.cancelState = g_record.cancelState;
  outcome.restartProgram = runProgram[0] != '\0' && std::strstr(arguments, "_MSRSTRT.EXE") != nullptr;
  RenameList renamesAfter;
  ReadPendingRenames(&renamesAfter);
  outcome.restartPending = renamesAfter.size != 0 && !(renamesAfter == renamesBefore);
  outcome.noRestart = noRestart;
  tarn::SetupExit exit = tarn::DecideSetupExit(outcome);
  switch (exit.restart) {
    case tarn::HostRestart::kRestartSystem:
      if (!RestartComputer()) return tarn::kSetupRestartNeeded;
      break;
    case tarn::HostRestart::kStartRestartProgram:
      if (!StartProgram(runProgram, runArguments)) return tarn::kSetupRestartNeeded;
      break;
    case tarn::HostRestart::kNone:
      // A follow-up command of the script; the restart program only when a restart is wanted.
      if (runProgram[0] != '\0' && !outcome.restartProgram) StartProgram(runProgram, runArguments);
      break;
  }
  return exit.code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  char selfPath[MAX_PATH];
  GetModuleFileNameA(nullptr, selfPath, sizeof selfPath);
  const char* tail = CommandTail();
  g_silent = HasSilentSwitch(tail);
  bool noRestart = HasSwitch(tail, "/NORESTART");
  SweepStaleEngineFolders();
  HANDLE archive = CreateFileA(selfPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  bool hasArchive = false;
  if (!ReadSetupRecord(archive, &hasArchive)) {
    return EndSetup(hasArchive ? kDamagedText : "This setup program carries no installation.");
  }
  tarn::SetCodecHostRecord(&g_record);
  g_record.archiveHandle = archive;  // reads may move on to the next part of the archive
  if (g_setup.diskSize != 0) {
    // The further parts of a split archive lie beside the setup program.
    char directory[MAX_PATH];
    lstrcpynA(directory, selfPath, sizeof directory);
    char* nameStart = std::strrchr(directory, '\\');
    if (nameStart != nullptr) nameStart[1] = '\0';
    tarn::SetCodecArchiveParts(selfPath, g_setup.archiveOffset + g_setup.firstPartSize, g_setup.diskSize, directory);
  }

  // The engine, unpacked into a private temporary folder; the script into movable memory
  // with room for the end marker the engine writes. All of it is checked before any of
  // it runs.
  char engineDir[MAX_PATH], enginePath[MAX_PATH];
  if (!EngineFolder(GetCurrentProcessId(), engineDir, sizeof engineDir) ||
      !JoinPath(enginePath, sizeof enginePath, engineDir, "\\TARN0132.DLL")) {
    return EndSetup("The path of the temporary folder is too long for the installation engine.");
  }
  CreateDirectoryA(engineDir, nullptr);
  HANDLE engineFile = CreateFileA(enginePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  Unpacked engineState = Unpacked::kWriteFailed;
  if (engineFile != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER start;
    start.QuadPart = g_setup.archiveOffset;
    engineState = SetFilePointerEx(archive, start, nullptr, FILE_BEGIN) ? UnpackEngine(engineFile) : Unpacked::kDamaged;
    DWORD reason = GetLastError();
    CloseHandle(engineFile);
    SetLastError(reason);
  }
  if (engineState == Unpacked::kWriteFailed) {
    char text[768], reason[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, reason,
                   sizeof reason, nullptr);
    // Both parts are bounded (a path, a system text of 256 bytes): the text always fits.
    wsprintfA(text, "The installation engine could not be written to %s. %s", enginePath, reason);
    RemoveEngineFolder(engineDir);
    return EndSetup(text);
  }
  HGLOBAL scriptMemory = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(g_setup.scriptSize) + 1);
  auto* script = static_cast<uint8_t*>(scriptMemory ? GlobalLock(scriptMemory) : nullptr);
  if (engineState == Unpacked::kDamaged || script == nullptr || !ScriptAndEntriesSound(script)) {
    RemoveEngineFolder(engineDir);
    return EndSetup(engineState == Unpacked::kSound && script == nullptr
                        ? "There is not enough memory for the installation."
                        : kDamagedText);
  }
  HMODULE engine = LoadLibraryA(enginePath);
  auto tarnMain = engine ? reinterpret_cast<TarnMainFunction>(GetProcAddress(engine, "TarnMain")) : nullptr;
  if (tarnMain == nullptr) {
    if (engine != nullptr) FreeLibrary(engine);
    RemoveEngineFolder(engineDir);
    return EndSetup("The installation engine could not be loaded.");
  }
  g_displayGraphics = GetProcAddress(engine, "DisplayGraphics");
  tarn::SetCodecScreenUpdate(reinterpret_cast<tarn::ScreenUpdateFunction>(GetProcAddress(engine, "UpdateScreen")));
  // "/D=folder": the folder the script's destination variable starts with.
  tarn::FolderSpan destination = tarn::DestinationSwitch(tail);
  script[g_setup.scriptSize] = '?';  // the end marker, as the engine writes it
  size_t slot = destination.length == 0 ? 0 : tarn::FindDestinationSlot(script, g_setup.scriptSize);
  if (slot != 0 &&
      !tarn::WriteDestination(script, g_setup.scriptSize, slot, destination.text, destination.length)) {
    FreeLibrary(engine);
    RemoveEngineFolder(engineDir);
    return EndSetup("The folder given with /D= is too long.");
  }

  bool silent = g_silent;
  WNDCLASSA wc{};
  wc.lpfnWndProc = &BackgroundProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(108));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "TarnSetupBackground";
  RegisterClassA(&wc);
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HWND window = CreateWindowA("TarnSetupBackground", "Setup", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                              nullptr, instance, nullptr);
  if (!silent) SetTimer(window, kHostTimer, 50, nullptr);

  g_record.hostWindow = window;
  g_record.hostInstance = instance;
  RECT client{0, 0, width, height};
  GetClientRect(window, &client);
  g_record.backgroundWidth = client.right;
  g_record.backgroundHeight = client.bottom;
  g_record.silent = silent ? 1 : 0;
  // Never restarting, a silent run does not show the restart question either.
  g_record.hostFlags = g_setup.hostFlags | (silent ? 2u : 0u) | (noRestart ? 0x20000000u : 0u);
  g_record.scriptLength = g_setup.scriptSize;
  for (int i = 0; i < 4; ++i) g_record.packedSize[i] = g_setup.packedSize[i];
  g_record.dialogBlockPackedSize = g_setup.dialogBlockPackedSize;
  g_record.dialogBlockSize = g_setup.dialogBlockSize;
  g_record.exitSectionOffset = g_setup.exitSectionOffset;
  g_record.abortSectionOffset = g_setup.abortSectionOffset;
  g_record.gradientColours = g_setup.gradientColours;
  g_record.scriptMemory = scriptMemory;
  g_record.script = script;
  g_record.installerPath = selfPath;
  g_record.decompress = &tarn::HostDecompress;
  g_record.checksum = &tarn::HostChecksum;

  char runProgram[MAX_PATH] = "";
  char runArguments[1024] = "";
  int32_t exitCode = 1;
  RenameList renamesBefore;
  ReadPendingRenames(&renamesBefore);
  g_diskPrompt = reinterpret_cast<DiskPromptFunction>(GetProcAddress(engine, "DiskPrompt"));
  tarn::SetCodecMissingPartHook(&AskForMissingPart);
  int result = tarnMain(&g_record, tail, &exitCode, runProgram, runArguments);
  tarn::SetCodecMissingPartHook(nullptr);
  g_diskPrompt = nullptr;
  // The engine destroyed the window and released the script; the archive handle is its.
  FreeLibrary(engine);
  RemoveEngineFolder(engineDir);
  return FinishSetup(result, exitCode, runProgram, runArguments, renamesBefore, noRestart);
}
