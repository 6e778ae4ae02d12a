#include "engine/entry/extraction.h"

#include <windows.h>

#include <commdlg.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/changes/file_system.h"
#include "engine/changes/install_rules.h"
#include "engine/entry/archive_read.h"
#include "engine/entry/extraction_rules.h"
#include "engine/entry/late_libraries.h"
#include "engine/entry/run_state.h"
#include "engine/script/message_numbers.h"
#include "engine/script/script_reader.h"
#include "engine/script/text.h"
#include "engine/ui/prompts.h"
#include "engine/ui/reports.h"
#include "engine/ui/screen.h"

namespace tarn {
namespace {

constexpr size_t kListLineCapacity = 255;  // 254 characters of a line count

// The install-file records of the script, from the current record to the end marker.
std::vector<ExtractEntry> ScanArchivedFiles() {
  std::vector<ExtractEntry> entries;
  HostRecord* host = g_run.host;
  bool downloadMode = (g_run.hostFlags & kHostDownloadMode) != 0;
  bool toldFull = false;
  while (host->cancelState == kCancelNone && host->errorState == kErrorNone) {
    // Read only a record that lies whole inside the script.
    size_t at = static_cast<size_t>(g_run.current - g_run.script);
    if (StepOverRecord(g_run.script, g_run.scriptLength + 1, &at, g_run.header.languageCount) != StepResult::kOk) break;
    if (*g_run.current == OP_INSTALL_FILE) {
      InstallRecord record = ReadInstallRecord(g_run.current, g_run.header.languageCount);
      if (IsListedRecord(record, downloadMode)) {
        if (entries.size() < static_cast<size_t>(kExtractEntryLimit)) {
          entries.push_back(EntryFromRecord(record));
        } else if (!toldFull) {
          // Said once, so that nobody takes the files written for all of them.
          toldFull = true;
          ReportError("Only the first 4096 files of this setup can be extracted.");
        }
      }
    }
    if (NextRecord() != StepResult::kOk) break;
  }
  UpdateScreen(0);
  return entries;
}

// A name that would leave the target directory, or a path that does not fit: reported,
// and the entry is passed over.
void ReportRefusedName(const char* shown) {
  char text[1024];
  FormatOneText(text, sizeof text, Message(kMessageCannotCreate), shown);
  ReportError(text);
}

// Writes one entry into `path` (created or replaced) and gives it the entry's date and
// time. On failure nothing is left at `path`, the failure has been reported, and the
// host record's error state is clear again for the next entry.
bool WriteEntry(const ExtractEntry& entry, const char* path) {
  HostRecord* host = g_run.host;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ReportFileError(path, 1);
    return false;
  }
  host->archivePosition = g_run.archiveDataBase + entry.start;
  SeekArchive();
  ReadEntry(static_cast<HANDLE>(host->archiveHandle), file, entry.packedSize, nullptr);
  DWORD reason = GetLastError();
  uint8_t state = host->errorState;
  bool cancelled = host->cancelState != kCancelNone;
  if (state == kErrorNone && !cancelled) {
    SetFileDosTime(file, entry.date, entry.time);
    CloseHandle(file);
    return true;
  }
  // A part of a file is no file: it goes, and the user hears which one is missing.
  CloseHandle(file);
  DeleteFileA(path);
  host->errorState = kErrorNone;
  if (!cancelled) {
    char text[1024];
    FormatOneText(text, sizeof text, Message(kMessageCannotWrite), path);
    ReportSystemError(text, state == kErrorOutputWrite ? reason : 0);
  }
  return false;
}

// "=path": every line of the list file names one output file and selects its entry.
bool ExtractByList(const std::vector<ExtractEntry>& entries, const char* listPath) {
  char path[256];
  TargetDirectory(listPath, path, sizeof path);
  FileHolder list(OpenFile(path, kOpenRead, false));
  if (!list.ok()) return true;
  bool allWritten = true;
  char line[kListLineCapacity];
  RewindLines(list.get());
  while (NextLine(line, sizeof line, list.get())) {
    ListLine parsed;
    if (!ParseListLine(line, &parsed)) continue;
    int found = FindListedEntry(entries.data(), static_cast<int>(entries.size()), parsed);
    if (found < 0) continue;
    CreateDirectories(parsed.name);
    if (!WriteEntry(entries[static_cast<size_t>(found)], parsed.name)) allWritten = false;
  }
  return allWritten;
}

// A target directory: every entry by its plain name; names of the same file overwrite each
// other in turn.
bool ExtractIntoDirectory(const std::vector<ExtractEntry>& entries, const char* argument) {
  char target[256];
  TargetDirectory(argument, target, sizeof target);
  bool allWritten = true;
  bool directoriesMade = false;
  for (const ExtractEntry& entry : entries) {
    char path[256];
    if (entry.nameRefused || !JoinTargetPath(target, entry.name, path, sizeof path)) {
      ReportRefusedName(entry.name);
      allWritten = false;
      continue;
    }
    if (!directoriesMade) {
      CreateDirectories(path);
      directoriesMade = true;
    }
    if (!WriteEntry(entry, path)) allWritten = false;
  }
  return allWritten;
}

// The system's save dialog for one entry; false when the user cancels it.
bool AskOutputName(const ExtractEntry& entry, char* path, size_t capacity) {
  CopyText(path, capacity, entry.name);
  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = g_run.hostWindow;
  request.hInstance = g_run.hostInstance;
  request.lpstrFilter = "All files (*.*)\0*.*\0";
  request.lpstrFile = path;
  request.nMaxFile = static_cast<DWORD>(capacity);
  request.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  return ShowFileDialog(true, &request);
}

// Nothing: the user picks files in the list and names each one.
void ExtractByChoice(const std::vector<ExtractEntry>& entries) {
  std::vector<std::string> lines;
  for (const ExtractEntry& entry : entries) {
    char line[kExtractNameSize + 64];
    FormatFileListLine(entry, line, sizeof line);
    lines.push_back(line);
  }
  g_run.promptCaption[0] = '\0';
  CopyText(g_run.promptText, sizeof g_run.promptText, Message(19));
  std::vector<int> selected;
  if (ShowFileList(lines, &selected) != 1) return;
  for (int index : selected) {
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) continue;
    const ExtractEntry& entry = entries[static_cast<size_t>(index)];
    if (entry.nameRefused) {
      ReportRefusedName(entry.name);
      continue;
    }
    char path[256];
    if (AskOutputName(entry, path, sizeof path)) WriteEntry(entry, path);
  }
}

}  // namespace

void ExtractFiles(const char* argument) {
  RunMode mode = g_run.options.runMode;
  g_run.options.runMode = kRunNormal;
  int header = ReadScriptHeader();
  g_run.options.runMode = mode;
  if (header != 0) return;
  std::vector<ExtractEntry> entries = ScanArchivedFiles();

  while (*argument == ' ' || *argument == '\t') ++argument;
  bool allWritten = true;
  if (*argument == '=') {
    allWritten = ExtractByList(entries, argument + 1);
  } else if (*argument != '\0') {
    allWritten = ExtractIntoDirectory(entries, argument);
  } else {
    ExtractByChoice(entries);
  }
  // Set only now: the host stops reading the archive while a cancel is set, and the files
  // after a failed one are still written.
  if (!allWritten) g_run.host->cancelState = kCancelUser;
}

}  // namespace tarn
