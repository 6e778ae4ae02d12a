// TarnMain: the one entry of the engine. Start-up runs as a numbered sequence of short
// steps; the run loop and the end of the run follow.
#include <windows.h>

#include <cstring>

#include "engine/actions/dde_service.h"
#include "engine/changes/install_log.h"
#include "engine/entry/archive_read.h"
#include "engine/entry/end_run.h"
#include "engine/entry/extraction.h"
#include "engine/entry/gradient.h"
#include "engine/entry/run_state.h"
#include "engine/entry/status_file.h"
#include "engine/script/script_reader.h"
#include "engine/script/text.h"
#include "engine/script/run_loop.h"
#include "engine/ui/progress.h"
#include "engine/ui/reports.h"
#include "engine/ui/wizard.h"

namespace tarn {
namespace {

constexpr int kIconHost = 108;
constexpr int kCursorEngine = 115;

// Adapts the system's lead-byte test to a bool for the engine's text routines.
bool IsDbcsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

// The system's case-insensitive comparison, as for lstrcmpiA: it knows the letters of the
// code page in use, double-byte characters included.
// Texts of different lengths are never equal (the system would pass over characters
// without weight, such as control characters).
bool PlatformEqualNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  if (aLength == 0) return true;
  // The lengths are passed explicitly, so only those characters are compared and neither text
  // needs a terminating null.
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, static_cast<int>(aLength), b,
                        static_cast<int>(bLength)) == CSTR_EQUAL;
}


// Step 1
void TakeHostRecord(HostRecord* host, const char* commandLine, int32_t* exitCode, char* runProgram,
                    char* runArguments) {
  *exitCode = 1;
  // The host record stays reachable because later steps write back into it (readTarget, palettes,
  // splash fields, byte counters).
  g_run.host = host;
  // A null command line becomes empty text, so parsing and the %CMDLINE% slot never see null.
  g_run.commandLine = commandLine ? commandLine : "";
  g_run.exitCode = exitCode;
  g_run.runProgram = runProgram;
  g_run.runArguments = runArguments;
  g_run.hostWindow = static_cast<HWND>(host->hostWindow);
  g_run.hostInstance = static_cast<HINSTANCE>(host->hostInstance);
  g_run.backgroundWidth = host->backgroundWidth;
  g_run.backgroundHeight = host->backgroundHeight;
  g_run.hostFlags = host->hostFlags;
  g_run.script = host->script;
  g_run.scriptLength = host->scriptLength;
  host->fileBytesDone = 0;
  host->videoWindow = nullptr;
  // This finds the module that contains this function (the engine itself, not the host executable)
  // without adding a reference, so nothing needs freeing.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&TakeHostRecord), &g_run.engineInstance);
  // Installs the platform's lead-byte test and case-insensitive comparison for the text routines.
  // Every later step that compares or scans script text depends on them.
  SetLeadBytePredicate(&IsDbcsLeadByte);
  SetNoCaseComparison(&PlatformEqualNoCase);
}

// Step 2
void RegisterWizardClass() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &WizardDlg;
  wc.hInstance = g_run.engineInstance;
  wc.hIcon = IsWindowVisible(g_run.hostWindow) ? nullptr : LoadIconA(g_run.hostInstance, MAKEINTRESOURCEA(kIconHost));
  // A system colour index plus one is the form RegisterClass accepts as a class background brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "ZERVWizard";
  // A failed registration is recorded rather than treated as fatal, so start-up continues either
  // way.
  g_run.classRegistered = RegisterClassA(&wc) != 0;
  g_run.classInstance = wc.hInstance;
}

// Step 3
void PrepareNotifyIcon() {
  NOTIFYICONDATAA& icon = g_run.notifyIcon;
  icon.cbSize = 88;
  icon.hWnd = g_run.hostWindow;
  icon.uID = 0;
  icon.hIcon = LoadIconA(g_run.hostInstance, MAKEINTRESOURCEA(kIconHost));
  // The icon is only prepared here. It is added to the tray after the script header supplies the
  // title.
  g_run.notifyIconPrepared = true;
}

// Step 4: a host started from a floppy drive gets no screen-update pause.
void CheckHostDrive() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(g_run.hostInstance, path, sizeof path);
  char first = path[0];
  // Subtracting 32 turns a lower-case drive letter into upper case.
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 32);
  // Any first character at or below 'B' sets the flag. This covers drives A and B, and also a path
  // that begins with a backslash or an empty path.
  if (first <= 'B') g_run.updatePauseDisabled = true;
}

// Memory is zeroed, so the buffers start as empty text and the variable store starts with a zero
// count.
void* Allocate(size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }

// Step 5
bool AllocateWorkBuffers() {
  g_run.textBuffer = static_cast<char*>(Allocate(kWorkBufferSize));
  g_run.leftBuffer = static_cast<char*>(Allocate(kWorkBufferSize));
  g_run.rightBuffer = static_cast<char*>(Allocate(kWorkBufferSize));
  g_run.variables = static_cast<VariableStore*>(Allocate(sizeof(VariableStore)));
  g_run.dataBuffer = static_cast<char*>(Allocate(kWorkBufferSize));
  // No bitmaps are loaded ahead: nothing in the run uses a preloaded one (a dialog that
  // shows a picture loads it itself), and each lookup is paid by every run.
  return g_run.textBuffer && g_run.leftBuffer && g_run.rightBuffer && g_run.variables && g_run.dataBuffer;
}

// Step 6
void DeterminePlatform() {
  // A forced platform from the hooks replaces detection entirely, but the free-space function is
  // still looked up below.
  if (g_run.hooks.forcedPlatform != nullptr) {
    g_run.platform = *g_run.hooks.forcedPlatform;
  } else {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    PlatformInfo& p = g_run.platform;
    p.is32Bit = true;
    p.isShell4 = version.dwMajorVersion >= 4;
    p.isWin9x = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    p.isWin98 = p.isWin9x && version.dwMinorVersion >= 10;
    // Worked case: on the 9x platform, minor 10 gives Win98, minor 90 gives WinMe, and minor 10
    // with a low-word build of 3000 or more also counts as WinMe (isWin98 stays true as well).
    p.isWinMe = p.isWin9x && (version.dwMinorVersion >= 90 ||
                              (version.dwMinorVersion >= 10 && (version.dwBuildNumber & 0xFFFF) >= 3000));
    p.isWinNT = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    p.isWin2000 = p.isWinNT && version.dwMajorVersion >= 5;
  }
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  // Left null when KERNEL32 lacks the export, so users of this pointer must check it.
  g_run.getDiskFreeSpaceEx = kernel ? GetProcAddress(kernel, "GetDiskFreeSpaceExA") : nullptr;
}

// Step 7
void ChooseDialogLook() {
  uint32_t look = (g_run.hostFlags & kHostDialogLookMask) >> kHostDialogLookShift;
  // Look 2 is always light, look 1 is light only on version 4 shells or later, and any other value
  // is never light.
  g_run.platform.lightDialogLook = look == 2 || (look == 1 && g_run.platform.isShell4);
}

// Step 8: entries 4 to 7, each only when the host record says it is there.
bool ExtractAuxiliaryEntries() {
  HostRecord* host = g_run.host;
  // The aux path index is the entry number minus four: entry 4 uses auxPath[0], and entry 6 uses
  // auxPath[2].
  if (g_run.hostFlags & kHostHasTransformLibrary) {
    if (!ExtractAuxEntry(4, "ZEH")) return false;
    g_run.transformLibrary = LoadLibraryA(g_run.auxPath[0]);
    g_run.transformFunction = g_run.transformLibrary ? GetProcAddress(g_run.transformLibrary, "f1") : nullptr;
    // A library that fails to load or lacks the "f1" export stops start-up with an internal error.
    if (g_run.transformFunction == nullptr) {
      ReportError("Internal Error");
      return false;
    }
  }
  if ((g_run.hostFlags & kHostHasRegistrationProgram) && !ExtractAuxEntry(5, "ZEJ")) return false;
  if (host->packedSize[2] != 0) {
    if (!ExtractAuxEntry(6, "ZEK")) return false;
    g_run.progressPlugin = LoadLibraryA(g_run.auxPath[2]);
    g_run.progressUpdate = g_run.progressPlugin ? GetProcAddress(g_run.progressPlugin, "Update") : nullptr;
    if (g_run.progressUpdate == nullptr) {
      ReportError("Internal Error");
      return false;
    }
    ActionParams& params = g_run.actionParams;
    params.window = g_run.hostWindow;
    params.hostInstance = g_run.hostInstance;
    // Background mode 2 is the same hidden mode that HandOverSplash leaves unshown. A hidden or
    // silent run sets editedFiles to 0.
    bool hidden = host->silent != 0 || (g_run.hostFlags & kHostBackgroundMask) == 2;
    params.editedFiles = hidden ? 0 : 1;
    StartProgressPlugin();
  }
  if (host->packedSize[3] != 0 && !ExtractAuxEntry(7, "ZEM")) return false;
  return true;
}

// Step 10
void LoadDialogResources() {
  g_run.buttonFace = GetSysColor(COLOR_BTNFACE);
  g_run.hollowBrush = static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
  g_run.cursor = LoadCursorA(g_run.engineInstance, MAKEINTRESOURCEA(kCursorEngine));
}

// Step 11
void ReadDialogBlock() {
  HostRecord* host = g_run.host;
  // At least one byte is requested, so an empty dialog block still gives a block that can be
  // locked.
  SIZE_T size = host->dialogBlockSize != 0 ? host->dialogBlockSize : 1;
  g_run.dialogBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  g_run.dialogBlockData = g_run.dialogBlock ? GlobalLock(g_run.dialogBlock) : nullptr;
  // If allocation or locking fails, start-up continues without reading the block.
  if (g_run.dialogBlockData == nullptr) return;
  // readTarget points at the block only for this one read and is cleared straight after.
  host->readTarget = g_run.dialogBlockData;
  ReadEntry(static_cast<HANDLE>(host->archiveHandle), nullptr, host->dialogBlockPackedSize, nullptr);
  host->readTarget = nullptr;
}

// Steps 12 and 13
void TakeCommandLine() {
  // The command line is written straight into slot 0 under the name %CMDLINE%, before parsing
  // fills the options.
  WriteSlotDirect(*g_run.variables, 0, "%CMDLINE%", g_run.commandLine);
  char hostPath[MAX_PATH] = {};
  GetModuleFileNameA(g_run.hostInstance, hostPath, sizeof hostPath);
  ParseCommandLine(g_run.commandLine, hostPath, &g_run.options);
}

// Steps 14 and 15
void MarkScriptEndAndDataBase() {
  // The script buffer must have room for one byte past scriptLength, where the end marker is
  // written.
  g_run.script[g_run.scriptLength] = OP_END_OF_SCRIPT;
  LARGE_INTEGER zero{}, position{};
  // Moving by zero from the current position reads the archive's position without changing it.
  SetFilePointerEx(static_cast<HANDLE>(g_run.host->archiveHandle), zero, &position, FILE_CURRENT);
  // A position in the open part of a split archive; diskBase makes it a logical one.
  g_run.archiveDataBase = static_cast<uint32_t>(position.QuadPart) + g_run.host->diskBase;
}

void BuildGradientPalette() {
  const int16_t* colours = g_run.host->gradientColours;
  GradientColour entries[kGradientEntries];
  if (colours == nullptr || !ComputeGradient(colours, entries)) return;
  HDC dc = GetDC(g_run.hostWindow);
  if (dc == nullptr) return;
  // Bits per pixel times planes must reach 8. A 4-bit, single-plane display gets no palette.
  if (GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) >= 8) {
    struct {
      WORD version;
      WORD count;
      PALETTEENTRY entries[kGradientEntries];
    } logical{0x300, kGradientEntries, {}};
    for (int i = 0; i < kGradientEntries; ++i) {
      logical.entries[i] = PALETTEENTRY{entries[i].red, entries[i].green, entries[i].blue, 0};
    }
    HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logical));
    if (palette != nullptr) {
      SelectPalette(dc, palette, FALSE);
      RealizePalette(dc);
      // The new palette replaces any palette already held in the host record, and the old one is
      // deleted, so only one is kept.
      if (g_run.host->backgroundPalette != nullptr) DeleteObject(static_cast<HPALETTE>(g_run.host->backgroundPalette));
      g_run.host->backgroundPalette = palette;
    }
  }
  // The device context is released on every path that obtained it.
  ReleaseDC(g_run.hostWindow, dc);
}

// Step 16
void HandOverSplash() {
  HostRecord* host = g_run.host;
  // A silent run neither removes the splash nor shows the host window.
  if (host->silent != 0) return;
  if (host->splashWindow != nullptr) {
    // Messages are pumped every 10 ms while the host reports itself busy, so the host can finish
    // before its splash window is destroyed.
    while (host->hostBusy != 0) {
      DrainMessages();
      Sleep(10);
    }
    DestroyWindow(static_cast<HWND>(host->splashWindow));
    DrainMessages();
    if (host->splashMemory != nullptr) {
      GlobalUnlock(static_cast<HGLOBAL>(host->splashMemory));
      GlobalFree(static_cast<HGLOBAL>(host->splashMemory));
    }
    // The host's splash fields are cleared, so the host no longer refers to the destroyed window
    // or the freed memory.
    host->splashMemory = nullptr;
    host->splashCleared = 0;
    host->splashWindow = nullptr;
    if (host->backgroundPalette != nullptr) DeleteObject(static_cast<HPALETTE>(host->backgroundPalette));
    host->backgroundPalette = nullptr;
  }
  uint32_t background = g_run.hostFlags & kHostBackgroundMask;
  // Background mode 2 keeps the host window hidden.
  if (background == 2) return;
  if (g_run.hostFlags & kHostGradientPalette) BuildGradientPalette();
  // Mode 0 shows the window maximized, and any other shown mode shows it at normal size.
  ShowWindow(g_run.hostWindow, background == 0 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  DrainMessages();
  // The host keeps the size of its background current as its window is shown and sized;
  // the host's figures are taken, never written over.
  g_run.backgroundWidth = host->backgroundWidth;
  g_run.backgroundHeight = host->backgroundHeight;
}

// Step 19: a restore point around the run, when the script asks and the system offers it.
void BeginRestorePoint() {
  // The option comes from the script header, so this step must follow ReadScriptHeader.
  if (!(g_run.header.headerOptions & kOptionRestorePoint)) return;
  HMODULE sfc = LoadLibraryA("SFC.DLL");
  FARPROC function = sfc ? GetProcAddress(sfc, "SRSetRestorePoint") : nullptr;
  // A system without SFC.DLL or its SRSetRestorePoint export simply runs without a restore point.
  if (function == nullptr) {
    if (sfc) FreeLibrary(sfc);
    return;
  }
  RestorePointInfo info{kRestoreBeginChange, kRestoreApplicationInstall, 0, {}};
  RestorePointStatus status{};
  // The run's title becomes the description, cut to the size of the description field.
  CopyText(info.description, sizeof info.description, g_run.title);
  // On failure the library is freed and nothing is recorded, so the restore-point fields in g_run
  // stay empty.
  if (!reinterpret_cast<SetRestorePointFunction>(function)(&info, &status)) {
    FreeLibrary(sfc);
    return;
  }
  // The library stays loaded, and the function and sequence number are kept, so the restore point
  // begun here can be referred to again by that sequence.
  g_run.restorePointLibrary = sfc;
  g_run.restorePointFunction = function;
  g_run.restorePointSequence = status.sequenceNumber;
}

// Step 23
void StartDdeService() {
  DWORD instance = 0;
  // Pokes fail automatically, and notifications about other servers' registrations are not
  // delivered to DDECallback.
  if (DdeInitializeA(&instance, &DDECallback,
                     APPCLASS_STANDARD | CBF_FAIL_POKES | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                     0) != DMLERR_NO_ERROR) {
    // If initialization fails, nothing is stored and the run goes on without DDE.
    return;
  }
  g_run.ddeInstance = instance;
  // When the options give no DDE service name, "TarnInst" is used.
  const char* name = g_run.options.ddeServiceName[0] ? g_run.options.ddeServiceName : "TarnInst";
  g_run.ddeServiceName = DdeCreateStringHandleA(instance, name, CP_WINANSI);
  if (g_run.ddeServiceName != nullptr) {
    // The service counts as registered only when the string handle was made and DdeNameService
    // accepted it.
    g_run.ddeRegistered = DdeNameService(instance, g_run.ddeServiceName, nullptr, DNS_REGISTER) != nullptr;
  }
}

int Run(HostRecord* host, const char* commandLine, int32_t* exitCode, char* runProgram, char* runArguments) {
  TakeHostRecord(host, commandLine, exitCode, runProgram, runArguments);  // 1
  RegisterWizardClass();                                                  // 2
  PrepareNotifyIcon();                                                    // 3
  CheckHostDrive();                                                       // 4
  // Failures before endRunReady release only what start-up made and return 1 without going through
  // EndRun.
  if (!AllocateWorkBuffers()) {                                           // 5
    ReportError("Internal Error");
    ReleaseEarly();
    return 1;
  }
  DeterminePlatform();                                                    // 6
  ChooseDialogLook();                                                     // 7
  if (!ExtractAuxiliaryEntries()) {                                       // 8
    ReleaseEarly();
    return 1;
  }
  SetErrorMode(kRunErrorMode);                                            // 9
  LoadDialogResources();                                                  // 10
  ReadDialogBlock();                                                      // 11
  TakeCommandLine();                                                      // 12, 13
  MarkScriptEndAndDataBase();                                             // 14, 15
  HandOverSplash();                                                       // 16
  // From here on, ending goes through EndRun, and EndRunAfterException relies on this flag to
  // choose that path.
  g_run.endRunReady = true;
  // The extract modes bypass the script entirely and end with -1, the result that WriteStatusFile
  // counts as completed.
  if (g_run.options.runMode == kRunExtract || g_run.options.runMode == kRunExtractExitZero) {
    ExtractFiles(g_run.commandLine + g_run.options.extractArgument);      // 17
    return EndRun(-1);
  }
  // A failed header read ends with -2, the same result used when an exception stops the run.
  if (ReadScriptHeader() != 0) return EndRun(-2);                         // 17
  if (g_run.hooks.afterStartUp != nullptr) g_run.hooks.afterStartUp();
  DisablePluginCancel();                                                  // 18
  UpdateTrayTip(NIM_ADD);  // the title is known now
  BeginRestorePoint();                                                    // 19
  StartLog();                                                             // 20
  // Written while the run is starting, so the file says the installation terminated abnormally.
  WriteStatusFile(true, -1);                                              // 21
  host->bytesDone = 0;                                                    // 22
  StartDdeService();                                                      // 23
  // 24: the rich edit library is loaded by the first dialog that has such a control.
  return EndRun(RunScriptToEnd());                                        // 25
}

}  // namespace

// An exception stopped the run: it still ends as a failed run (reported as an internal
// error), so that what it made is released and the host window goes. When the end of the
// run itself fails, or start-up had not got far enough, only what start-up made is released.
int EndRunAfterException() {
  try {
    // EndRun is entered at most once: not before start-up reached endRunReady, and not once EndRun
    // has begun.
    if (g_run.host != nullptr && g_run.endRunReady && !g_run.endRunStarted) {
      // With no error text stored, this state makes FailureText fall through to message 7.
      g_run.host->errorState = kErrorInternal;
      return EndRun(-2);
    }
  } catch (...) {
  }
  try {
    // ReleaseEarly is also guarded, so a second exception never leaves the exported entry.
    ReleaseEarly();
  } catch (...) {
  }
  return 1;
}

}  // namespace tarn

extern "C" int __stdcall TarnMain(tarn::HostRecord* host, const char* commandLine, int32_t* exitCode,
                                  char* runProgram, char* runArguments) {
  // Null arguments return 1 before any run state is touched.
  if (host == nullptr || exitCode == nullptr) return 1;
  try {
    // The shared run state is reset on each call, so a second call in the same process starts from
    // empty state.
    tarn::ResetRunState();
    return tarn::Run(host, commandLine, exitCode, runProgram, runArguments);
  } catch (...) {
    return tarn::EndRunAfterException();
  }
}
