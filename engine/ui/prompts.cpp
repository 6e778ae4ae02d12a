/*
 * Runs the engine's modal prompts. One list dialog picks a language during installation, or lines
 * of a file list in extraction mode. There is also a path prompt, the disk prompt that opens the
 * next part of a split archive, and a preview entry point that shows a dialog set outside any
 * installation. Results travel through the shared g_run state (languageIndex, promptAnswer, the
 * host's cancel and error states, the variable store) as well as through return values. While
 * asking, the disk prompt closes the progress window and swaps the built-in dialog set into the
 * custom dialog state, then restores both. The preview fills g_run from its arguments, runs one
 * dialog, copies the variables back and resets the run state on every exit.
 */
#include "engine/ui/prompts.h"

#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/entry/run_state.h"
#include "engine/script/script_header.h"
#include "engine/script/script_reader.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/custom_dialog.h"
#include "engine/ui/dialog_block.h"
#include "engine/ui/dialogs.h"
#include "engine/ui/place_window.h"
#include "engine/ui/progress.h"
#include "engine/ui/prompt_rules.h"
#include "engine/ui/screen.h"

namespace tarn {
namespace {

// This window property carries the FileListRequest from WM_INITDIALOG to later WM_COMMAND
// handling, because only WM_INITDIALOG receives lParam.
const char kFileListProperty[] = "TarnFileList";
// Control id of the status text in the progress window. Its text is read before the window closes
// and written back when the window reopens.
constexpr int kStatusControl = 3829;
// Message number shown as the hint under the path prompt's answer field.
constexpr int kMessagePathHint = 16;

// What the file list shows and what it hands back.
struct FileListRequest {
  // Lines to show. They belong to ShowFileList's caller and outlive the modal dialog.
  const std::vector<std::string>* lines;
  // Receives the zero-based indexes of the chosen lines, and stays empty when nothing was taken.
  std::vector<int>* selected;
};

// Run modes from kRunExtract upward turn the list dialog into the file list; lower modes make it
// list languages.
bool ExtractionMode() { return g_run.options.runMode >= kRunExtract; }

void SetLanguageName(const char* name) {
  // Slot 1 of the variable store receives the chosen language's display name. Nothing is stored
  // while no store exists.
  if (g_run.variables != nullptr) CopyText(g_run.variables->values[1], kValueSize, name);
}

void InitLanguageList(HWND dialog) {
  HWND list = GetDlgItem(dialog, kLanguageList);
  const ScriptHeader& h = g_run.header;
  std::vector<const char*> codes;
  for (const LanguageEntry& entry : h.languages) {
    // Rows follow the header's language order, so a row index is also an index into h.languages
    // and codes.
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(HeaderString(entry.name)));
    codes.push_back(HeaderString(entry.code));
  }
  char systemCode[256];
  SystemLanguageCode(systemCode, sizeof systemCode);
  // ChooseLanguage receives the script's codes, the system code, silence, test mode and the host's
  // list-dialog flag. It may preselect a row and may close the dialog at once.
  LanguageChoice choice = ChooseLanguage(codes.data(), static_cast<int>(codes.size()), systemCode,
                                         g_run.host != nullptr && g_run.host->silent != 0,
                                         g_run.options.runMode == kRunTest,
                                         (g_run.hostFlags & kHostListDialogOption) != 0);
  if (choice.preselected >= 0) {
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(choice.preselected), 0);
    g_run.languageIndex = choice.preselected;
    SetLanguageName(HeaderString(h.languages[static_cast<size_t>(choice.preselected)].name));
  }
  // Ends with result 1 as if OK were pressed, so ShowLanguageList reports a choice without user
  // input.
  if (choice.closesByItself) EndDialog(dialog, 1);
}

void InitFileList(HWND dialog, FileListRequest* request) {
  HWND list = GetDlgItem(dialog, kFileList);
  // Three tab stops, in dialog units, align tab characters in the lines into columns.
  INT stops[3] = {64, 98, 140};
  SendMessageA(list, LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(stops));
  // The stops are set even without a request; a null request leaves the list empty.
  if (request == nullptr) return;
  for (const std::string& line : *request->lines) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  }
}

// The list's choice when the dialog ends; false when there is none to take.
bool TakeLanguage(HWND dialog) {
  HWND list = GetDlgItem(dialog, kLanguageList);
  LRESULT selection = SendMessageA(list, LB_GETCURSEL, 0, 0);
  // LB_ERR (-1) means no row is selected, and the dialog then stays open unless it was cancelled.
  if (selection < 0) return false;
  g_run.languageIndex = static_cast<int>(selection);
  // The index is stored even when the header has no matching entry; only the name lookup is
  // guarded.
  if (static_cast<size_t>(selection) < g_run.header.languages.size()) {
    SetLanguageName(HeaderString(g_run.header.languages[static_cast<size_t>(selection)].name));
  }
  return true;
}

bool TakeFiles(HWND dialog) {
  auto* request = static_cast<FileListRequest*>(GetPropA(dialog, kFileListProperty));
  // The property is null when the dialog was opened by ShowLanguageList in extraction mode, which
  // passes lParam 0.
  if (request == nullptr) return false;
  HWND list = GetDlgItem(dialog, kFileList);
  // Room for every line the list holds: the list writes one int per selected line.
  std::vector<int> indexes(request->lines->size() + 1);
  // The wParam caps how many indexes the list writes at the line count.
  LRESULT got = SendMessageA(list, LB_GETSELITEMS, static_cast<WPARAM>(request->lines->size()),
                             reinterpret_cast<LPARAM>(indexes.data()));
  // With no selected lines, or with LB_ERR, OK leaves the dialog open.
  if (got <= 0) return false;
  indexes.resize(static_cast<size_t>(got));
  *request->selected = indexes;
  return true;
}

// ---- The disk prompt

// The status text of the progress window while the prompt covers it.
struct ProgressPause {
  // Set once the progress window is closed for the prompt. A loop of repeated prompts therefore
  // closes it only once, and ResumeProgress knows to reopen it.
  bool closed = false;
  // Status text saved from the window; it stays empty when a plug-in shows progress.
  char status[512] = {};
};

void PauseProgress(ProgressPause& pause) {
  // Nothing is paused when no status is shown.
  if (pause.closed || !g_run.statusShown) return;
  if (!ProgressPluginLoaded() && g_run.progressWindow != nullptr) {
    GetDlgItemTextA(g_run.progressWindow, kStatusControl, pause.status, sizeof pause.status);
  }
  // Closing runs for the plug-in too; only saving the text is limited to the window.
  CloseProgressWindow();
  pause.closed = true;
}

void ResumeProgress(const ProgressPause& pause) {
  if (!pause.closed) return;
  if (ProgressPluginLoaded()) {
    // With a plug-in, resuming only shows an empty status; the saved text applies to the window
    // alone.
    ShowStatus("");
    return;
  }
  OpenProgressWindow();
  if (g_run.progressWindow != nullptr) {
    SetDlgItemTextA(g_run.progressWindow, kStatusControl, pause.status);
    ShowWindow(g_run.progressWindow, SW_SHOW);
    // The host window is disabled again while the progress window shows.
    EnableWindow(g_run.hostWindow, FALSE);
  }
  // The status is marked shown on both paths, so a later pause closes the display again.
  g_run.statusShown = true;
}

// A changed disc is noticed only after the drive has been asked to look at its medium.
void CheckRemovableMedium(const char* path) {
  // Only NT and only paths that begin with a drive letter and colon are checked; UNC and relative
  // paths skip the check.
  if (!g_run.platform.isWinNT || path[0] == '\0' || path[1] != ':') return;
  char root[4] = {path[0], ':', '\\', '\0'};
  if (GetDriveTypeA(root) != DRIVE_CDROM) return;
  char device[8];
  // For example, path D:\SETUP.W02 opens the device \\.\D: here.
  std::snprintf(device, sizeof device, "\\\\.\\%c:", path[0]);
  HANDLE drive = CreateFileA(device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE) return;
  DWORD returned = 0;
  // The result is ignored: the call only has to happen before RunDiskPrompt's CreateFileA tries
  // the file.
  DeviceIoControl(drive, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0, &returned, nullptr);
  CloseHandle(drive);
}

// Shows row 0 of the built-in dialog set one level above the dialogs open now, with the
// script's own set put aside meanwhile. The dialog's result, or -1 when it cannot be shown.
int ShowBuiltInPrompt(int* action) {
  CustomDialogState& d = g_run.dialogs;
  *action = -1;
  if (g_run.dialogBlockData == nullptr || g_run.host == nullptr) return -1;
  // Level 0 is used when no dialog is open, otherwise the level one above the current one. For
  // example, with openCount 1 at level 2 the prompt runs at level 3.
  int level = d.openCount > 0 ? d.level + 1 : 0;
  // When no level is free, -1 comes back, and RunDiskPrompt treats it as a user cancel.
  if (level >= kDialogLevels) return -1;
  // Every field of the dialog state that the prompt may change is saved here and restored
  // afterwards, so the script's own dialog set carries on as it was.
  HGLOBAL block = d.block;
  uint8_t* blockData = d.blockData;
  uint32_t blockSize = d.blockSize, blockPosition = d.blockPosition;
  int savedLevel = d.level, pageResult = d.pageResult;
  bool wizardMode = d.wizardMode;
  const uint8_t* sideBitmap = d.sideBitmap;
  d.block = nullptr;
  // The built-in set is the host's dialog block, at the size the host record gives.
  d.blockData = static_cast<uint8_t*>(g_run.dialogBlockData);
  d.blockSize = g_run.host->dialogBlockSize;
  d.level = level;
  d.wizardMode = false;
  d.sideBitmap = nullptr;
  int result = RunDialog(0);
  // Results from 0 up to kDialogCancelled index the control that closed the dialog. Its action is
  // read from row 0 of the built-in set, in the current language.
  if (result >= 0 && result < kDialogCancelled) {
    DialogRow row;
    ControlEntry button;
    // A header with no languages is read as having one.
    int languages = g_run.header.languageCount > 0 ? g_run.header.languageCount : 1;
    if (ReadDialogRow(d.blockData, d.blockSize, 0, languages, g_run.languageIndex, &row) == BlockError::kNone &&
        ReadControlEntry(d.blockData, d.blockSize, row, result, languages, g_run.languageIndex, &button) ==
            BlockError::kNone) {
      *action = button.action;
    }
  }
  // Restored whether or not an action was found.
  d.block = block;
  d.blockData = blockData;
  d.blockSize = blockSize;
  d.blockPosition = blockPosition;
  d.level = savedLevel;
  d.pageResult = pageResult;
  d.wizardMode = wizardMode;
  d.sideBitmap = sideBitmap;
  return result;
}

// The host module's plain file name.
void SetupProgramName(char* out, size_t size) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(g_run.hostInstance, path, sizeof path);
  CopyText(out, size, FilePart(path));
}

// Returns 0 once the needed part is open in host->archiveHandle. Otherwise it returns 1 with the
// reason in host->cancelState, plus errorState for an unsplit archive that failed.
int32_t RunDiskPrompt(int32_t failed, int32_t nextFile) {
  HostRecord* host = g_run.host;
  if (host == nullptr || g_run.variables == nullptr) return 1;
  const ScriptHeader& h = g_run.header;
  if (host->archiveHandle != INVALID_HANDLE_VALUE) {
    // An unsplit archive has no further part to ask for, so a failed read ends the run as a
    // missing disk with a read error.
    if (h.diskSize == 0 && failed) {
      host->cancelState = kCancelDiskMissing;
      host->errorState = kErrorArchiveRead;
      return 1;
    }
    // The current handle is kept unless the archive is split and the caller asks for the next
    // file; in that case it is closed and the part for archivePosition is opened.
    if (h.diskSize == 0 || nextFile == 0) return 1;
    CloseHandle(static_cast<HANDLE>(host->archiveHandle));
    host->archiveHandle = INVALID_HANDLE_VALUE;
  }
  // Example: with diskSize 1000, offset 0 and position 2500, this gives disk 3 and base 2000, and
  // for a setup program SETUP.EXE the file SETUP.W03.
  uint32_t disk = DiskNumberFor(host->archivePosition, h.diskSize, h.diskOffset);
  char number[16];
  std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(disk));
  // DISK_NUMBER holds the needed part's number in decimal while the prompt runs.
  SetVariable(*g_run.variables, "DISK_NUMBER", number);
  char setupName[MAX_PATH], partName[MAX_PATH];
  SetupProgramName(setupName, sizeof setupName);
  // A part name that does not fit MAX_PATH counts as a user cancel.
  if (!PartFileName(setupName, disk, partName, sizeof partName)) {
    host->cancelState = kCancelUser;
    return 1;
  }
  // diskBase receives the archive position of the part's first byte.
  host->diskBase = DiskBaseFor(disk, h.diskSize, h.diskOffset);

  ProgressPause pause;
  for (;;) {
    // INST is read afresh on each attempt, so if the prompt changes it, the next try looks in the
    // new folder.
    char path[MAX_PATH * 2] = {};
    GetVariable(*g_run.variables, "INST", path, MAX_PATH);
    // A backslash is added only when INST is non-empty and lacks one; an empty INST leaves the
    // bare part name.
    const char* last = LastChar(path);
    if (last != nullptr && *last != '\\') AppendText(path, sizeof path, "\\");
    AppendText(path, sizeof path, partName);
    CheckRemovableMedium(path);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      host->archiveHandle = file;
      break;
    }
    // A silent run cannot ask, so a missing part cancels at once.
    if (host->silent != 0) {
      host->cancelState = kCancelUser;
      return 1;
    }
    // The progress display closes on the first failed attempt only; later loops find it already
    // closed.
    PauseProgress(pause);
    if (g_run.hostFlags & kHostBeepBeforeDiskPrompt) MessageBeep(MB_OK);
    int action = -1;
    int result = ShowBuiltInPrompt(&action);
    // A prompt that could not be shown, was cancelled, or ended through a cancel-action button
    // ends as a user cancel. Any other button loops back to try the file again.
    if (result < 0 || result >= kDialogCancelled || action == kActionCancel) {
      host->cancelState = kCancelUser;
      ResumeProgress(pause);
      return 1;
    }
  }
  // The progress display returns only after the part is open.
  ResumeProgress(pause);
  UpdateScreen(0);
  return 0;
}

// ---- The preview

// How far the caller's block can be read: to the end of the readable memory it lies in.
size_t ReadableExtent(const void* start) {
  // Caps at 16 MiB how much of the caller's block is taken as the dialog set.
  constexpr size_t kLimit = 16u << 20;
  const auto* at = static_cast<const uint8_t*>(start);
  size_t extent = 0;
  while (extent < kLimit) {
    MEMORY_BASIC_INFORMATION info{};
    // The loop stops at the first region that is not committed, is guarded, or has no access. For
    // example, a block 0x100 bytes into a 0x3000-byte readable region followed by a free one gives
    // 0x2F00.
    if (VirtualQuery(at + extent, &info, sizeof info) == 0 || info.State != MEM_COMMIT ||
        (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) || info.Protect == 0) {
      break;
    }
    // The extent grows to the end of each region, and the next query starts at the byte after it.
    extent = static_cast<size_t>(static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize - at);
  }
  return extent < kLimit ? extent : kLimit;
}

}  // namespace

// On NT the user's sLanguage value is read from the registry; elsewhere it comes from the
// profile's Intl section. An empty result means none was found.
void SystemLanguageCode(char* out, size_t size) {
  out[0] = '\0';
  if (g_run.platform.isWinNT) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD length = static_cast<DWORD>(size);
      DWORD type = 0;
      if (RegQueryValueExA(key, "sLanguage", nullptr, &type, reinterpret_cast<BYTE*>(out), &length) != ERROR_SUCCESS ||
          type != REG_SZ) {
        // A failed read or a non-string value leaves the output empty.
        out[0] = '\0';
      }
      // A string that fills the buffer may come back without a NUL, so the last byte is forced to
      // end it.
      out[size - 1] = '\0';
      RegCloseKey(key);
    }
  } else {
    GetProfileStringA("Intl", "sLanguage", "", out, static_cast<DWORD>(size));
  }
}

int ShowLanguageList() {
  INT_PTR result = DialogBoxParamA(g_run.engineInstance, MAKEINTRESOURCEA(kLanguageListResource), g_run.hostWindow,
                                   &LanguageDlg, 0);
  // Only result 1 (OK, or the dialog closing itself) counts as chosen; cancel and failure both
  // give 2.
  return result == 1 ? 1 : 2;
}

int ShowFileList(const std::vector<std::string>& lines, std::vector<int>* selected) {
  selected->clear();
  // The request lives on this stack frame for the modal dialog's whole run; the same dialog
  // resource serves both lists.
  FileListRequest request{&lines, selected};
  INT_PTR result = DialogBoxParamA(g_run.engineInstance, MAKEINTRESOURCEA(kLanguageListResource), g_run.hostWindow,
                                   &LanguageDlg, reinterpret_cast<LPARAM>(&request));
  return result == 1 ? 1 : 2;
}

// answer is both the starting text and the result. It must hold 256 bytes, the size used when the
// result is copied back.
int AskForPath(const char* caption, const char* label, char* answer) {
  CopyText(g_run.promptCaption, sizeof g_run.promptCaption, caption);
  CopyText(g_run.promptLabel, sizeof g_run.promptLabel, label);
  CopyText(g_run.promptAnswer, sizeof g_run.promptAnswer, answer);
  // promptText is cleared so that no earlier prompt's text shows.
  g_run.promptText[0] = '\0';
  INT_PTR result = DialogBoxParamA(g_run.engineInstance, MAKEINTRESOURCEA(kPathPromptResource), g_run.hostWindow,
                                   &PathNameDlg, 0);
  // On cancel, answer is left unchanged.
  if (result != 1) return 2;
  CopyText(answer, 256, g_run.promptAnswer);
  return 1;
}

}  // namespace tarn

extern "C" INT_PTR CALLBACK LanguageDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace tarn;
  switch (message) {
    case WM_INITDIALOG: {
      PrepareDialog(dialog, nullptr);
      SetWindowTextA(dialog, g_run.promptCaption);
      SetDlgItemTextA(dialog, kPromptText, g_run.promptText);
      if (g_run.messageTable != nullptr) {
        // The file list comes after the script's texts are known: its buttons speak them.
        SetDlgItemTextA(dialog, IDOK, Message(27));
        SetDlgItemTextA(dialog, IDCANCEL, Message(28));
      } else {
        // The template's own texts, kept whole under any ANSI code page.
        SetDlgItemTextW(dialog, IDOK, L"\u786E\u5B9A");
        SetDlgItemTextW(dialog, IDCANCEL, L"\u53D6\u6D88");
      }
      // Only one of the two lists is visible and enabled, and the run mode decides which.
      int hidden = ExtractionMode() ? kLanguageList : kFileList;
      ShowWindow(GetDlgItem(dialog, hidden), SW_HIDE);
      EnableWindow(GetDlgItem(dialog, hidden), FALSE);
      PlaceWindow(dialog, 0, 0);
      if (ExtractionMode()) {
        // The property is set before the list fills, so TakeFiles can find the request later.
        SetPropA(dialog, kFileListProperty, reinterpret_cast<HANDLE>(lParam));
        InitFileList(dialog, reinterpret_cast<FileListRequest*>(lParam));
      } else {
        InitLanguageList(dialog);
      }
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      // A double click on either list acts as OK.
      if ((id == kLanguageList || id == kFileList) && HIWORD(wParam) == LBN_DBLCLK) id = IDOK;
      // Other commands, such as selection changes, are swallowed.
      if (id != IDOK && id != IDCANCEL) return TRUE;
      // This also runs for Cancel, so a cancelled language list still stores the highlighted
      // language. OK without a selection leaves the dialog open.
      bool chosen = ExtractionMode() ? TakeFiles(dialog) : TakeLanguage(dialog);
      if (chosen || id == IDCANCEL) {
        // The property is removed on every way the dialog ends here.
        RemovePropA(dialog, kFileListProperty);
        EndDialog(dialog, id);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

extern "C" INT_PTR CALLBACK PathNameDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  using namespace tarn;
  switch (message) {
    case WM_INITDIALOG:
      PrepareDialog(dialog, nullptr);
      SetDlgItemTextA(dialog, IDOK, Message(27));
      SetDlgItemTextA(dialog, IDCANCEL, Message(28));
      SetWindowTextA(dialog, g_run.promptCaption);
      // A limit of 255 keeps the typed text within 256 bytes with its NUL, matching the answer
      // buffer below and AskForPath's copy.
      SendDlgItemMessageA(dialog, kPromptAnswer, EM_LIMITTEXT, 255, 0);
      SetDlgItemTextA(dialog, kPromptAnswer, g_run.promptAnswer);
      SetDlgItemTextA(dialog, kPromptLabel, g_run.promptLabel);
      SetDlgItemTextA(dialog, kPromptText, g_run.promptText);
      SetDlgItemTextA(dialog, kPromptHint, Message(kMessagePathHint));
      PlaceWindow(dialog, 1, 0);
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id != IDOK && id != IDCANCEL) return TRUE;
      // Cancel needs confirmation, and declining keeps the dialog open.
      if (id == IDCANCEL && !ConfirmCancel(dialog)) return TRUE;
      char answer[256] = {};
      GetDlgItemTextA(dialog, kPromptAnswer, answer, sizeof answer);
      // The typed text is stored even when the dialog stays open or is cancelled; AskForPath
      // copies it out only on OK.
      CopyText(g_run.promptAnswer, sizeof g_run.promptAnswer, answer);
      // OK with an empty field keeps the dialog open.
      if (answer[0] != '\0' || id == IDCANCEL) EndDialog(dialog, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Host entry point: any exception becomes a user cancel with result 1, so none crosses the
// __stdcall boundary.
extern "C" int32_t __stdcall DiskPrompt(int32_t failed, int32_t nextFile) {
  try {
    return tarn::RunDiskPrompt(failed, nextFile);
  } catch (...) {
    if (tarn::g_run.host != nullptr) tarn::g_run.host->cancelState = tarn::kCancelUser;
    return 1;
  }
}

// names and values hold count fixed-width records of kNameSize and kValueSize bytes. The return
// value is the variable count after the dialog, with the records copied back. It is 0 when the
// dialog failed or was cancelled, or ended through a finish or cancel action.
extern "C" int32_t __stdcall DD(HWND owner, char** messages, int32_t languageCount, const void* dialogSet, char* names,
                                char* values, int32_t count) {
  using namespace tarn;
  // A preview runs outside an installation; the run's own state is never borrowed.
  if (g_run.host != nullptr || dialogSet == nullptr || names == nullptr || values == nullptr || count < 0) return 0;
  try {
    // Counts above the store's capacity are cut, so extra records are not read.
    if (count > kVariableCapacity) count = kVariableCapacity;
    auto store = std::make_unique<VariableStore>();
    ClearVariables(*store);
    for (int i = 0; i < count; ++i) {
      std::memcpy(store->names[i], names + i * kNameSize, kNameSize);
      std::memcpy(store->values[i], values + i * kValueSize, kValueSize);
      // Each record is forced to end in NUL, even when the caller's record does not.
      store->names[i][kNameSize - 1] = '\0';
      store->values[i][kValueSize - 1] = '\0';
    }
    store->count = static_cast<uint16_t>(count);
    // These work buffers live for this call only and are detached from g_run before it returns.
    std::vector<char> text(kWorkBufferSize), left(kWorkBufferSize), right(kWorkBufferSize), data(kWorkBufferSize);
    // The preview's own host record: no archive (handle -1), the owner as host window.
    auto host = std::make_unique<HostRecord>();
    host->archiveHandle = INVALID_HANDLE_VALUE;
    host->hostWindow = owner;
    HDC dc = GetDC(owner);
    host->backgroundWidth = GetDeviceCaps(dc, HORZRES);
    host->backgroundHeight = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(owner, dc);

    // The run state is reset before it is filled and again on every exit.
    ResetRunState();
    g_run.host = host.get();
    g_run.hostWindow = owner;
    g_run.hostInstance = GetModuleHandleA(nullptr);
    // The engine module is found from this function's own address, so its bitmaps load from the
    // module that holds DD, not from the host executable.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&DD), &g_run.engineInstance);
    g_run.backgroundWidth = host->backgroundWidth;
    g_run.backgroundHeight = host->backgroundHeight;
    g_run.variables = store.get();
    g_run.messageTable = messages;
    g_run.textBuffer = text.data();
    g_run.leftBuffer = left.data();
    g_run.rightBuffer = right.data();
    g_run.dataBuffer = data.data();
    const int bitmapIds[8] = {2, 3, 4, 5, 6, 10, 11, 12};
    for (int i = 0; i < 8; ++i) g_run.bitmaps[i] = LoadBitmapA(g_run.engineInstance, MAKEINTRESOURCEA(bitmapIds[i]));
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    g_run.platform.is32Bit = true;
    g_run.platform.isShell4 = version.dwMajorVersion >= 4;
    g_run.platform.isWinNT = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    g_run.platform.isWin9x = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    g_run.platform.isWin2000 = g_run.platform.isWinNT && version.dwMajorVersion >= 5;
    g_run.platform.lightDialogLook = true;
    // Language counts outside 1 to 127 fall back to 1.
    g_run.header.languageCount = languageCount >= 1 && languageCount <= 127 ? languageCount : 1;
    g_run.header.dialogFontSize = 9;
    CopyText(g_run.dialogFontName, sizeof g_run.dialogFontName, "MS Sans Serif");

    CustomDialogState& d = g_run.dialogs;
    d.blockData = static_cast<uint8_t*>(const_cast<void*>(dialogSet));
    // No size is passed in, so the block is taken to be the readable memory from dialogSet onward.
    d.blockSize = static_cast<uint32_t>(ReadableExtent(dialogSet));
    d.level = 0;
    int r = RunDialog(0);
    int action = -1;
    if (r >= 0 && r < kDialogCancelled) {
      DialogRow row;
      ControlEntry button;
      // Language 0 is read here, since the preview sets no language choice.
      if (ReadDialogRow(d.blockData, d.blockSize, 0, g_run.header.languageCount, 0, &row) == BlockError::kNone &&
          ReadControlEntry(d.blockData, d.blockSize, row, r, g_run.header.languageCount, 0, &button) ==
              BlockError::kNone) {
        action = button.action;
      }
    }
    // store->count may have grown while the dialog ran, and all records up to it are copied back.
    int grown = store->count;
    for (int i = 0; i < grown; ++i) {
      std::memcpy(names + i * kNameSize, store->names[i], kNameSize);
      std::memcpy(values + i * kValueSize, store->values[i], kValueSize);
    }
    for (HBITMAP& bitmap : g_run.bitmaps) {
      if (bitmap != nullptr) DeleteObject(bitmap);
      bitmap = nullptr;
    }
    if (g_run.sharedDialogFont != nullptr) DeleteObject(g_run.sharedDialogFont);
    d.blockData = nullptr;
    g_run.messageTable = nullptr;
    g_run.variables = nullptr;
    g_run.textBuffer = g_run.leftBuffer = g_run.rightBuffer = g_run.dataBuffer = nullptr;
    ResetRunState();
    // A failed or cancelled dialog, or a finish or cancel action, returns 0; anything else returns
    // the variable count.
    if (r < 0 || r >= kDialogCancelled || action == kActionFinish || action == kActionCancel) return 0;
    return grown;
  } catch (...) {
    // Any exception leaves g_run reset and reports 0; the unique_ptrs free the store and the host
    // record.
    ResetRunState();
    return 0;
  }
}
