/*
 * Wraps the Windows file calls behind the engine's changes, and runs the script steps that delete,
 * make, rename and name temporary files. Much of the work goes through the shared run state g_run.
 * The 61440-byte block from DataBuffer serves in turn as the copy chunk, the version-information
 * block, the search result list and the line reader's block, so each use overwrites what the last
 * one left. ConvertPathForm turns paths into their short or long on-disk forms and caches its
 * answers per form in g_run.pathForms; NotePathPlaced and ForgetPathForms keep that cache in line
 * with files placed or renamed. Copies report progress, watch cancel and error states through
 * g_run.host, and undo themselves when they stop.
 */
#include "engine/changes/file_system.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/changes/install_log.h"
#include "engine/changes/path_rules.h"
#include "engine/entry/run_state.h"
#include "engine/script/steps.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/reports.h"
#include "engine/ui/screen.h"

namespace tarn {
namespace {

// Bytes per copy chunk and the size of the shared data buffer.
constexpr uint32_t kChunk = 61440;
// Search results stop growing once they hold 61184 bytes, 256 short of the buffer, which leaves
// room for the match being added.
constexpr size_t kSearchLimit = 0xEF00;

bool IsTestRun() { return g_run.options.runMode == kRunTest; }

// The text before the file part, with its backslash when there is one: "C:\A\b.txt" gives "C:\A\".
std::string DirectoryOf(const char* path) {
  const char* file = FilePart(path);
  return std::string(path, static_cast<size_t>(file - path));
}

std::string Expanded(const char* text) {
  char out[256];
  ExpandPath(*g_run.variables, out, text);
  return out;
}

std::string Variable(const char* name) {
  char out[256];
  GetVariable(*g_run.variables, name, out, sizeof out);
  return out;
}

// Keeps the run's shared data buffer usable even when start-up could not make one.
char* DataBuffer() {
  // Static, so every caller that runs without a run buffer shares this one block as well.
  static char fallback[kChunk];
  return g_run.dataBuffer ? g_run.dataBuffer : fallback;
}

}  // namespace

HANDLE OpenFile(const char* path, OpenMode mode, bool create) {
  // Reading lets other readers share the file; writing and read-write open it exclusively. With
  // create the file is made or emptied (CREATE_ALWAYS), else it must exist already.
  DWORD access = mode == kOpenRead ? GENERIC_READ : mode == kOpenWrite ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
  DWORD share = mode == kOpenRead ? FILE_SHARE_READ : 0;
  return CreateFileA(path, access, share, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Returns the bytes read: 0 on failure and 0 at the end of the file alike.
uint32_t ReadFileData(HANDLE file, void* buffer, uint32_t length) {
  DWORD got = 0;
  return ReadFile(file, buffer, length, &got, nullptr) ? got : 0;
}

uint32_t WriteFileData(HANDLE file, const void* buffer, uint32_t length) {
  DWORD written = 0;
  return WriteFile(file, buffer, length, &written, nullptr) ? written : 0;
}

// Returns the low 32 bits of the new position, or INVALID_SET_FILE_POINTER on failure; only a
// 32-bit distance can be given.
uint32_t SeekFile(HANDLE file, int32_t distance, DWORD method) { return SetFilePointer(file, distance, nullptr, method); }

// The last-write time is converted to local time and then packed into DOS form; if any step fails
// it returns false and leaves both outputs as they were.
bool GetFileDosTime(HANDLE file, uint16_t* dosDate, uint16_t* dosTime) {
  FILETIME written, local;
  WORD date, time;
  if (!GetFileTime(file, nullptr, nullptr, &written) || !FileTimeToLocalFileTime(&written, &local) ||
      !FileTimeToDosDateTime(&local, &date, &time)) {
    return false;
  }
  *dosDate = date;
  *dosTime = time;
  return true;
}

bool SetFileDosTime(HANDLE file, uint16_t dosDate, uint16_t dosTime) {
  FILETIME local, written;
  return DosDateTimeToFileTime(dosDate, dosTime, &local) && LocalFileTimeToFileTime(&local, &written) &&
         SetFileTime(file, nullptr, nullptr, &written);
}

bool IsMissing(const char* path) { return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES; }

// Returns 0 when an entry was found and 1 when none was. The volume-label mode opens no search, so
// FindNext on its record returns 1 at once.
int FindFirst(const char* pattern, int mode, FindRecord* record) {
  record->handle = INVALID_HANDLE_VALUE;
  record->name[0] = '\0';
  if (mode == kFindVolumeLabel) {
    // The root: "\\server\share\" for a network path, else up to the first backslash.
    std::string root;
    const char* slash = nullptr;
    if (pattern[0] == '\\' && pattern[1] == '\\') {
      const char* share = FindChar(pattern + 2, '\\');
      slash = share ? FindChar(share + 1, '\\') : nullptr;
    } else {
      slash = FindChar(pattern, '\\');
    }
    // "\\srv\share\dir" gives "\\srv\share\", "C:\dir" gives "C:\", and "C:" without a backslash
    // gives "C:\".
    root = slash ? std::string(pattern, static_cast<size_t>(slash - pattern) + 1) : std::string(pattern) + "\\";
    char label[32] = "";
    // A failed query leaves an empty label, and the call still returns 0.
    if (!GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0)) {
      label[0] = '\0';
    }
    CopyText(record->name, sizeof record->name, VolumeLabelAsShortName(label).c_str());
    record->attributes = FILE_ATTRIBUTE_NORMAL;
    return 0;
  }
  record->handle = FindFirstFileA(pattern, &record->data);
  if (record->handle == INVALID_HANDLE_VALUE) return 1;
  CopyText(record->name, sizeof record->name, record->data.cFileName);
  record->attributes = record->data.dwFileAttributes;
  return 0;
}

int FindNext(FindRecord* record) {
  if (record->handle == INVALID_HANDLE_VALUE || !FindNextFileA(record->handle, &record->data)) return 1;
  CopyText(record->name, sizeof record->name, record->data.cFileName);
  record->attributes = record->data.dwFileAttributes;
  return 0;
}

void FindClose(FindRecord* record) {
  if (record->handle != INVALID_HANDLE_VALUE) ::FindClose(record->handle);
  // The handle is reset, so a second FindClose on the same record does nothing.
  record->handle = INVALID_HANDLE_VALUE;
}

namespace {

// When the cache reaches this many entries it is emptied whole, not trimmed.
constexpr size_t kPathFormCacheLimit = 512;

// ASCII letters in upper case; the second byte of a double-byte character stays as it is.
std::string UpperAscii(const std::string& text) {
  std::string upper = text;
  for (size_t i = 0; i < upper.size(); ++i) {
    // Skipping the trail byte keeps a double-byte character whose second byte falls in 'a'..'z'
    // from being changed.
    if (IsLeadByte(static_cast<unsigned char>(upper[i]))) {
      ++i;
    } else if (upper[i] >= 'a' && upper[i] <= 'z') {
      upper[i] = static_cast<char>(upper[i] - 32);
    }
  }
  return upper;
}

void RememberPathForm(std::unordered_map<std::string, std::string>& known, const std::string& key,
                      const std::string& converted) {
  if (known.size() >= kPathFormCacheLimit) known.clear();
  known[key] = converted;
}

}  // namespace

void ForgetPathForms() {
  g_run.pathForms[0].clear();
  g_run.pathForms[1].clear();
}

// Drops both cached forms of the path. Then, if the entry was created under the name given, it
// caches the long form as the directory's long form plus that name, so a later lookup needs no
// search on disk. Example: if "c:\prog~1" converts to "C:\Program Files", then "c:\prog~1\new.txt"
// caches "C:\Program Files\new.txt" under the key "C:\PROG~1\NEW.TXT".
void NotePathPlaced(const char* path, bool createdAsGiven) {
  std::string key = UpperAscii(path);
  g_run.pathForms[0].erase(key);
  g_run.pathForms[1].erase(key);
  const char* last = nullptr;
  // `last` ends at the last backslash; the placed name follows it.
  for (const char* next = FindChar(path, '\\'); next != nullptr; next = FindChar(next + 1, '\\')) last = next;
  size_t length = std::strlen(path);
  // A new entry carries the name it was given, unless the system trims a trailing dot or
  // space from it.
  if (!createdAsGiven || last == nullptr || last[1] == '\0' || path[length - 1] == '.' || path[length - 1] == ' ' ||
      length >= 256) {
    return;
  }
  char directory[256];
  CopyText(directory, sizeof directory, std::string(path, last).c_str());
  ConvertPathForm(directory, true);
  // `last` still points at the backslash, so the name is appended with its separator.
  RememberPathForm(g_run.pathForms[1], key, std::string(directory) + last);
}

// Rewrites `path`, a buffer of at least 256 bytes, in place into its short (8.3) or long on-disk
// form one component at a time. Components the disk does not show are kept as written.
void ConvertPathForm(char* path, bool longForm) {
  size_t length = std::strlen(path);
  if (length == 2 && path[1] == ':') return;  // a bare drive
  std::string input = path;
  // A bare name is taken as relative to the current directory, whose text is first converted from
  // the OEM to the ANSI character set.
  if (FindChar(path, '\\') == nullptr) {
    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof current, current);
    OemToCharA(current, current);
    input = current;
    if (input.empty() || input.back() != '\\') input += '\\';
    input += path;
  }
  // The drive letter is made upper case, so "c:\x" and "C:\x" give the same result and cache key.
  if (input.size() >= 2 && input[1] == ':' && ((input[0] >= 'a' && input[0] <= 'z'))) input[0] = static_cast<char>(input[0] - 32);

  // The first component stays: "X:" or "\\server\share".
  size_t pos;
  // pos ends at the backslash after the first component: "C:\A\b" gives 2, "\\srv\share\d" gives
  // 11.
  if (input.size() >= 2 && input[0] == '\\' && input[1] == '\\') {
    const char* share = FindChar(input.c_str() + 2, '\\');
    const char* end = share ? FindChar(share + 1, '\\') : nullptr;
    pos = end ? static_cast<size_t>(end - input.c_str()) : input.size();
  } else {
    const char* first = FindChar(input.c_str(), '\\');
    pos = first ? static_cast<size_t>(first - input.c_str()) : input.size();
  }
  std::string result = input.substr(0, pos);

  // The directory part may be known already; then only the last component is looked up.
  std::unordered_map<std::string, std::string>& known = g_run.pathForms[longForm ? 1 : 0];
  // lastSlash ends at the last backslash, or stays at pos when the path holds only its first
  // component.
  size_t lastSlash = pos;
  for (const char* next = FindChar(input.c_str() + pos, '\\'); next != nullptr; next = FindChar(next + 1, '\\')) {
    lastSlash = static_cast<size_t>(next - input.c_str());
  }
  std::string wholeKey = UpperAscii(input);
  auto whole = known.find(wholeKey);
  // A hit on the whole path ends the work without touching the disk.
  if (whole != known.end()) {
    CopyText(path, 256, whole->second.c_str());
    return;
  }
  // For "C:\A\B\f" the directory key is "C:\A\B"; a hit on it leaves only "f" to look up.
  std::string directoryKey = lastSlash > pos ? UpperAscii(input.substr(0, lastSlash)) : std::string();
  if (!directoryKey.empty()) {
    auto hit = known.find(directoryKey);
    if (hit != known.end()) {
      result = hit->second;
      pos = lastSlash;
    }
  }

  // Every further component is looked up on disk and replaced by its short or long name.
  // Only what was found is remembered, and nothing with a wildcard in it: the names kept are
  // the ones the disk gave.
  bool remember = input.find_first_of("*?") == std::string::npos;
  bool allFound = true;
  while (pos < input.size()) {
    size_t start = pos + 1;  // after the backslash
    const char* next = FindChar(input.c_str() + start, '\\');
    size_t end = next ? static_cast<size_t>(next - input.c_str()) : input.size();
    std::string component = input.substr(start, end - start);
    std::string lookup = input.substr(0, end);
    WIN32_FIND_DATAA data;
    // An empty component, from a doubled or trailing backslash, is not looked up and stays empty.
    HANDLE found = component.empty() ? INVALID_HANDLE_VALUE : FindFirstFileA(lookup.c_str(), &data);
    result += '\\';
    if (found != INVALID_HANDLE_VALUE) {
      ::FindClose(found);
      // In short form the alternate name is used when the system has one; a name that is already
      // 8.3 has none, so its own name is used.
      result += (!longForm && data.cAlternateFileName[0] != '\0') ? data.cAlternateFileName : data.cFileName;
    } else {
      result += component;
      allFound = false;
    }
    // The directory's converted form is cached once its last component is done, so later files in
    // the same directory start from it.
    if (remember && allFound && end == lastSlash && !directoryKey.empty()) RememberPathForm(known, directoryKey, result);
    pos = end;
  }
  // The whole path is cached only when it goes beyond its first component.
  if (remember && allFound && lastSlash < input.size()) RememberPathForm(known, wholeKey, result);
  CopyText(path, 256, result.c_str());
}

// Makes every missing directory on the way to a file; the last component is taken as the file and
// is not made. Example: "C:\A\B\f.txt" gives "C:\A" and "C:\A\B". If C:\A exists, the first try on
// C:\A\B succeeds. If not, that try fails with path-not-found, C:\A is made, and the second loop
// makes C:\A\B.
void CreateDirectories(const char* path) {
  std::string text = path;
  std::vector<std::string> directories;  // from the outermost to the file's own
  for (const char* p = FindChar(text.c_str(), '\\'); p != nullptr; p = FindChar(p + 1, '\\')) {
    std::string directory = text.substr(0, static_cast<size_t>(p - text.c_str()));
    // Skips the empty text before a leading backslash and a bare drive such as "C:".
    if (directory.empty() || (directory.size() == 2 && directory[1] == ':')) continue;
    if (directory.back() == '\\') continue;  // the "\\" of a network path
    directories.push_back(directory);
  }
  // Each attempt is a call to the file system: the file's own directory first, which
  // mostly exists already; the outer ones only while their inner one lacks a parent.
  size_t missing = directories.size();
  while (missing > 0) {
    const std::string& directory = directories[missing - 1];
    if (CreateDirectoryA(directory.c_str(), nullptr)) {
      if (LogIsWritable()) LogText("Made Dir: " + directory + "\r\n");
      break;
    }
    DWORD error = GetLastError();
    // Any other error, such as the directory existing already, ends the climb; the directories
    // inside this one are made below.
    if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) break;
    --missing;
  }
  // Then the inner ones, outermost first, as the log lists them.
  for (size_t i = missing; i < directories.size(); ++i) {
    if (CreateDirectoryA(directories[i].c_str(), nullptr) && LogIsWritable()) {
      LogText("Made Dir: " + directories[i] + "\r\n");
    }
  }
}

// The file's name inside BACKUPDIR; if that is taken, the first free name NumberedName gives for 1
// to 999.
void BackupPathFor(const char* source, char* out, size_t outSize) {
  std::string target = Variable("BACKUPDIR");
  if (!target.empty() && target.back() != '\\') target += '\\';
  target += FilePart(source);
  if (!IsMissing(target.c_str())) {
    std::string numbered;
    for (int n = 1; n <= 999; ++n) {
      numbered = NumberedName(target, n);
      if (IsMissing(numbered.c_str())) break;
    }
    target = numbered;  // the name with 999 is used even when it exists
  }
  CopyText(out, outSize, target.c_str());
}

// Copy, in steps:
//  1. reset fileBytesDone, the checksum and the size;
//  2. open the source (failure: kCopySourceFailed);
//  3. the target, or the next free numbered name in the backup directory;
//  4. create the target's directories, hand back its name when asked, clear its attributes;
//  5. append to it, or create it (failure: kCopyTargetExists when it exists, else
//     kCopySourceFailed); an append never creates over a target that exists;
//  6. copy in chunks until the end or a cancel or error, counting size, checksum and
//     progress credit, and letting the screen update after each chunk; a short write sets
//     errorState 1;
//  7. give the target the source's date and time. A copy that stopped is undone: a new
//     target is deleted, an appended one is cut back to its old length, so that what was
//     there before is never lost. The system error of the failure stays the last error.
int CopyFileWithProgress(const CopyRequest& request) {
  HostRecord* host = g_run.host;
  host->fileBytesDone = 0;
  // The value the host's checksum function returns for no data is the starting checksum.
  if (request.checksum) *request.checksum = host->checksum(nullptr, 0);
  if (request.size) *request.size = 0;

  HANDLE source = OpenFile(request.source, kOpenRead, false);
  if (source == INVALID_HANDLE_VALUE) return kCopySourceFailed;

  char target[256];
  if (request.target != nullptr) {
    CopyText(target, sizeof target, request.target);
  } else {
    BackupPathFor(request.source, target, sizeof target);
  }
  CreateDirectories(target);
  // With returnName the chosen target is written over request.source, which must then be a
  // writable buffer of 256 bytes.
  if (request.returnName) CopyText(request.source, 256, target);
  // Clears read-only and other attributes, so that an existing target can be opened for writing;
  // on a missing target the call simply fails.
  SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);

  HANDLE out = INVALID_HANDLE_VALUE;
  LARGE_INTEGER appendedAt{};
  bool appending = false;  // extending a file that was there before
  if (request.append) {
    out = OpenFile(target, kOpenWrite, false);
    if (out != INVALID_HANDLE_VALUE) {
      appending = true;
      LARGE_INTEGER zero{};
      // appendedAt keeps the old length, which a stopped copy cuts the file back to.
      SetFilePointerEx(out, zero, &appendedAt, FILE_END);
    } else if (IsMissing(target)) {
      // CREATE_NEW fails rather than replace a file that appeared after the check.
      out = CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  } else {
    out = OpenFile(target, kOpenWrite, true);
  }
  if (out == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(source);
    int result = IsMissing(target) ? kCopySourceFailed : kCopyTargetExists;
    // IsMissing can change the last error, so the open's error is put back for the caller to
    // report.
    SetLastError(error);
    return result;
  }

  char* buffer = DataBuffer();
  uint32_t credit = request.credit;
  DWORD failure = ERROR_SUCCESS;
  for (;;) {
    if (host->cancelState != kCancelNone || host->errorState != kErrorNone) break;
    uint32_t n = ReadFileData(source, buffer, kChunk);
    if (n == 0) break;
    if (request.size) *request.size += n;
    if (request.checksum) *request.checksum = host->checksum(buffer, n);
    if (credit > 0) {
      // Progress credit is spent at most as fast as bytes arrive: with credit 100000, chunks of
      // 61440 and 8560 spend 70000 in total.
      uint32_t part = n < credit ? n : credit;
      host->bytesDone += part;
      host->fileBytesDone += part;
      credit -= part;
    }
    if (WriteFileData(out, buffer, n) != n) {
      failure = GetLastError();
      if (failure == ERROR_SUCCESS) failure = ERROR_DISK_FULL;
      host->errorState = kErrorReported;
      break;
    }
    UpdateScreen(credit > 0 ? 1 : 0);
  }
  // Credit the file's bytes did not use up is still added, so overall progress moves by the full
  // credit: in the example above, the remaining 30000 is added here.
  host->bytesDone += credit;

  // A cancel or error set during the last UpdateScreen also counts as a stop, even though every
  // chunk was written.
  bool stopped = host->cancelState != kCancelNone || host->errorState != kErrorNone;
  if (stopped && appending) {
    SetFilePointerEx(out, appendedAt, nullptr, FILE_BEGIN);
    SetEndOfFile(out);
  }
  uint16_t date, time;
  if (!stopped && GetFileDosTime(source, &date, &time)) SetFileDosTime(out, date, time);
  CloseHandle(source);
  CloseHandle(out);
  if (!stopped) return kCopyDone;
  if (!appending) DeleteFileA(target);
  SetLastError(failure != ERROR_SUCCESS ? failure : ERROR_OPERATION_ABORTED);
  return kCopyStopped;
}

// Finds a name not yet used in the path's directory by trying TemporaryFileName with the run's
// counter until the disk shows no such file. The file is not made, so the name is free only at the
// time of the check.
void TemporaryNameNextTo(const char* path, char* out, size_t outSize) {
  std::string directory = DirectoryOf(path);
  for (;;) {
    std::string candidate = directory + TemporaryFileName(g_run.temporaryNameCounter++);
    if (IsMissing(candidate.c_str())) {
      CopyText(out, outSize, candidate.c_str());
      return;
    }
  }
}

// Makes the file with CREATE_NEW, so no one can take the name between the check and the use, and
// with DELETE access, which SetDeleteOnClose needs. Taken names are skipped for up to 65536 tries;
// any other error ends the search. On failure `out` still gets the last name tried.
HANDLE CreateTemporaryNextTo(const char* path, char* out, size_t outSize) {
  std::string directory(path, static_cast<size_t>(FilePart(path) - path));
  std::string candidate;
  for (unsigned tries = 0; tries <= 0xFFFF; ++tries) {
    candidate = directory + TemporaryFileName(g_run.temporaryNameCounter++);
    HANDLE file = CreateFileA(candidate.c_str(), GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CopyText(out, outSize, candidate.c_str());
      return file;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  CopyText(out, outSize, candidate.c_str());
  return INVALID_HANDLE_VALUE;
}

bool SetDeleteOnClose(HANDLE file, bool on) {
  // Looked up by name: older systems have no such call, and then nothing is marked.
  using SetInformation = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);
  // Looked up once; the static keeps the result for the rest of the run.
  static const auto setInformation = reinterpret_cast<SetInformation>(
      GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "SetFileInformationByHandle"));
  constexpr int kFileDispositionInfo = 4;
  struct Disposition {
    BOOLEAN deleteFile;
  } disposition{static_cast<BOOLEAN>(on ? TRUE : FALSE)};
  static_assert(sizeof(Disposition) == 1, "the system's disposition record is one byte");
  return setInformation != nullptr && file != INVALID_HANDLE_VALUE &&
         setInformation(file, kFileDispositionInfo, &disposition, sizeof disposition);
}

// Makes a new file that the system deletes when its last handle closes, unless
// SetDeleteOnClose(file, false) clears the mark first. Fails if the file exists or cannot be
// marked.
HANDLE CreateMarkedNewFile(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  if (SetDeleteOnClose(file, true)) return file;
  CloseHandle(file);
  DeleteFileA(path);  // made by this call a moment ago (CREATE_NEW): nobody else's file
  return INVALID_HANDLE_VALUE;
}

// GetTempFileName makes an empty file with a unique name in the temporary directory. With
// directoryOnly that file is deleted again, and only the directory, with its trailing backslash,
// is returned. A null prefix falls back to the one below.
bool MakeTemporaryFile(const char* prefix, char* out, size_t outSize, bool directoryOnly) {
  char directory[MAX_PATH];
  DWORD n = GetTempPathA(sizeof directory, directory);
  if (n == 0 || n >= sizeof directory) return false;
  char path[MAX_PATH];
  if (GetTempFileNameA(directory, prefix ? prefix : "ZEB", 0, path) == 0) return false;
  if (directoryOnly) {
    DeleteFileA(path);
    *const_cast<char*>(FilePart(path)) = '\0';
  }
  CopyText(out, outSize, path);
  return true;
}

bool Is32BitImage(const char* path) {
  HANDLE file = OpenFile(path, kOpenRead, false);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t header[64];
  bool image = false;
  if (ReadFileData(file, header, sizeof header) == sizeof header && header[0] == 'M' && header[1] == 'Z') {
    // The header's bytes 60..63 hold, little-endian, the offset of the signature that is checked
    // next.
    uint32_t offset = header[60] | (header[61] << 8) | (header[62] << 16) | (static_cast<uint32_t>(header[63]) << 24);
    char signature[2];
    if (SeekFile(file, static_cast<int32_t>(offset), FILE_BEGIN) == offset &&
        ReadFileData(file, signature, 2) == 2) {
      image = (signature[0] == 'P' && signature[1] == 'E') || (signature[0] == 'L' && signature[1] == 'E');
    }
  }
  CloseHandle(file);
  return image;
}

// Returns 0 with `record` filled from the fixed version block, or 1 when the file has no usable
// version information. For a file Is32BitImage accepts, information of more than 61439 bytes
// fails; for other files it is cut to 61440 bytes.
int ReadVersionRecord(const char* path, VersionRecord* record) {
  bool image = Is32BitImage(path);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (image && (size < 1 || size > kChunk - 1)) return 1;
  if (size == 0) return 1;
  if (size > kChunk) size = kChunk;
  char* buffer = DataBuffer();
  if (!GetFileVersionInfoA(path, 0, size, buffer)) return 1;
  char root[] = "\\";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLength = 0;
  if (!VerQueryValueA(buffer, root, reinterpret_cast<void**>(&fixed), &fixedLength) || fixed == nullptr ||
      fixedLength < sizeof(VS_FIXEDFILEINFO)) {
    return 1;
  }
  record->versionMS = fixed->dwFileVersionMS;
  record->versionLS = fixed->dwFileVersionLS;
  record->fileOS = fixed->dwFileOS;
  record->fileType = fixed->dwFileType;
  record->fileSubtype = fixed->dwFileSubtype;
  record->translation = 0x04E40409;
  char translationBlock[] = "\\VarFileInfo\\Translation";
  WORD* translation = nullptr;
  UINT translationLength = 0;
  if (VerQueryValueA(buffer, translationBlock, reinterpret_cast<void**>(&translation), &translationLength) &&
      translation != nullptr && translationLength >= 4) {
    // The first listed pair replaces the default: its first word goes to the low half and its
    // second to the high half.
    record->translation = translation[0] | (static_cast<uint32_t>(translation[1]) << 16);
  }
  record->is32BitImage = image ? 1 : 0;
  return 0;
}

// Returns true when the existing file's version cannot be read, or when no record is given and the
// new file's version cannot be read; otherwise IsNewerRecord decides. Its last argument tells it
// whether the record came from newPath.
bool IsNewerVersion(const VersionRecord* newRecord, const char* newPath, const char* existingPath, bool numbersOnly) {
  VersionRecord existing{}, fromFile{};
  if (ReadVersionRecord(existingPath, &existing) != 0) return true;
  const VersionRecord* incoming = newRecord;
  if (incoming == nullptr) {
    if (newPath == nullptr || ReadVersionRecord(newPath, &fromFile) != 0) return true;
    incoming = &fromFile;
  }
  return IsNewerRecord(*incoming, existing, numbersOnly, newRecord == nullptr);
}

namespace {
// The system's installer takes writable texts: every argument is copied first.
struct Writable {
  // Each copy is cut to MAX_PATH bytes; a null text becomes an empty one.
  explicit Writable(const char* text) { CopyText(buffer, sizeof buffer, text ? text : ""); }
  char buffer[MAX_PATH];
};

DWORD CallVerInstallFile(DWORD flags, const char* sourceName, const char* destinationName, const char* sourceDirectory,
                         const char* destinationDirectory, const char* currentDirectory, char* temporaryName,
                         UINT temporaryNameSize) {
  ForgetPathForms();  // the version installer renames files in ways not seen here
  Writable source(sourceName), destination(destinationName), sourceDir(sourceDirectory),
      destinationDir(destinationDirectory), current(currentDirectory);
  UINT size = temporaryNameSize;  // a copy: the caller's size is never changed
  return VerInstallFileA(flags, source.buffer, destination.buffer, sourceDir.buffer, destinationDir.buffer,
                         current.buffer, temporaryName, &size);
}
}  // namespace

// For a file Is32BitImage accepts: if the destination exists, it is named by its long on-disk
// name. Otherwise the file is installed under a temporary name next to the destination and then
// moved onto it; a failed move adds VIF_FILEINUSE to the result. For other files, the three
// directories are given in short form.
DWORD VersionInstallFile(bool is32BitImage, DWORD flags, const char* sourceName, const char* destinationName,
                         const char* sourceDirectory, const char* destinationDirectory,
                         const char* currentDirectory, char* temporaryName, UINT temporaryNameSize) {
  if (is32BitImage) {
    std::string destinationDir = destinationDirectory;
    if (!destinationDir.empty() && destinationDir.back() != '\\') destinationDir += '\\';
    std::string destination = destinationDir + destinationName;
    WIN32_FIND_DATAA existing;
    HANDLE found = FindFirstFileA(destination.c_str(), &existing);
    if (found != INVALID_HANDLE_VALUE) {
      // The existing file is named by its long name as the disk holds it: the installer
      // replaces the file under the name it is given, and a short alias would leave the
      // new file under that alias where the system keeps no tunnel back to the long name.
      ::FindClose(found);
      return CallVerInstallFile(flags, sourceName, existing.cFileName, sourceDirectory, destinationDirectory,
                                currentDirectory, temporaryName, temporaryNameSize);
    }
    char temporary[256];
    TemporaryNameNextTo(destination.c_str(), temporary, sizeof temporary);
    DWORD result = CallVerInstallFile(flags, sourceName, FilePart(temporary), sourceDirectory, destinationDirectory,
                                      currentDirectory, temporaryName, temporaryNameSize);
    if (!MoveFileA(temporary, destination.c_str())) result |= VIF_FILEINUSE;
    return result;
  }
  char source[256], destination[256], current[256];
  CopyText(source, sizeof source, sourceDirectory);
  CopyText(destination, sizeof destination, destinationDirectory);
  CopyText(current, sizeof current, currentDirectory);
  ConvertPathForm(source, false);
  ConvertPathForm(destination, false);
  ConvertPathForm(current, false);
  return CallVerInstallFile(flags, sourceName, destinationName, source, destination, current, temporaryName,
                            temporaryNameSize);
}

DWORD VersionFindFile(bool sharedFile, const char* fileName, const char* directory, char* currentDirectory,
                      UINT currentSize, char* recommendedDirectory, UINT recommendedSize) {
  // The same directory is given as both the system directory and the application directory.
  Writable name(fileName), windows(directory), application(directory);
  if (currentSize > 0) currentDirectory[0] = '\0';
  if (recommendedSize > 0) recommendedDirectory[0] = '\0';
  return VerFindFileA(sharedFile ? VFFF_ISSHAREDFILE : 0, name.buffer, windows.buffer, application.buffer,
                      currentDirectory, &currentSize, recommendedDirectory, &recommendedSize);
}

// Works on every match of the wildcard in its directory. Delete mode skips directories, clears
// each file's attributes and deletes it, after a backup copy when BACKUPDIR is set. Attribute mode
// sets attributes from flags. Flag 0x08 repeats the pattern in each subdirectory; in delete mode,
// flag 0x04 then removes each subdirectory, which succeeds only once it is empty.
void DeleteOrReattribute(const char* wildcardPath, uint32_t flags, bool deleteMode) {
  std::string directory = DirectoryOf(wildcardPath);
  std::string pattern = FilePart(wildcardPath);
  bool backups = !Variable("BACKUPDIR").empty();
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(wildcardPath, &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string path = directory + data.cFileName;
      bool isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (deleteMode) {
        if (isDirectory) continue;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (backups) {
          // A file whose backup could not be made is kept.
          char source[256];
          CopyText(source, sizeof source, path.c_str());
          CopyRequest copy;
          copy.source = source;
          if (CopyFileWithProgress(copy) != kCopyDone) continue;
        }
        DeleteFileA(path.c_str());
      } else {
        // Skips "." and "..", and with them any name that starts with a dot.
        if (data.cFileName[0] == '.') continue;
        DWORD attributes = 0;
        // Flag 0x01 sets archive and read-only, 0x02 hidden, 0x04 system, and 0x10 clears archive
        // again; with none of these the entry is made normal. Flags 0x11 thus give read-only
        // alone.
        if (flags & 0x01) attributes |= FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
        if (flags & 0x02) attributes |= FILE_ATTRIBUTE_HIDDEN;
        if (flags & 0x04) attributes |= FILE_ATTRIBUTE_SYSTEM;
        if (flags & 0x10) attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE);
        if (isDirectory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
        SetFileAttributesA(path.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
      }
    } while (FindNextFileA(find, &data));
    ::FindClose(find);
  }
  if (!(flags & 0x08)) return;
  find = FindFirstFileA((directory + "*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.cFileName[0] == '.') continue;
    std::string subdirectory = directory + data.cFileName;
    DeleteOrReattribute((subdirectory + "\\" + pattern).c_str(), flags, deleteMode);
    if (deleteMode && (flags & 0x04)) RemoveDirectoryA(subdirectory.c_str());
  } while (FindNextFileA(find, &data));
  ::FindClose(find);
}

char* SearchResults() { return DataBuffer(); }

// Appends matches of `name` under the directory to the shared result buffer, one per CR
// LF-separated line. Without kSearchAllMatches only the first match is kept, because a buffer that
// is not empty ends every later call at once; the caller empties it first. Starting from depth 0,
// a depthLimit of n searches n levels, counting the start; 0 means no limit.
void SearchFiles(const char* patternDirectory, const char* name, bool recurse, int depth, const SearchOptions& options) {
  char* results = DataBuffer();
  bool all = (options.options & kSearchAllMatches) != 0;
  if (!all && results[0] != '\0') return;
  std::string base = patternDirectory;
  // A trailing "*.*" is cut off, so base ends with the directory's backslash.
  if (base.size() >= 3 && base.compare(base.size() - 3, 3, "*.*") == 0) base.resize(base.size() - 3);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((base + name).c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      size_t used = std::strlen(results);
      if (used >= kSearchLimit) break;
      // With kSearchDirectories the match is the directory holding the file, without its
      // backslash.
      std::string match = (options.options & kSearchDirectories) ? base.substr(0, base.size() - 1) : base + data.cFileName;
      if (used > 0) AppendText(results, kChunk, "\r\n");
      AppendText(results, kChunk, match.c_str());
    } while (all && FindNextFileA(find, &data));
    ::FindClose(find);
  }
  if (!recurse) return;
  ++depth;
  if (options.depthLimit != 0 && depth >= options.depthLimit) return;
  find = FindFirstFileA((base + "*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.cFileName[0] == '.') continue;
    SearchFiles((base + data.cFileName + "\\*.*").c_str(), name, true, depth, options);
  } while (FindNextFileA(find, &data));
  ::FindClose(find);
}

// Looks for `name` in each directory of a ';' list, by default PATH, and returns the first path
// that exists, or an empty text. Entries lose their outer blanks and one trailing backslash:
// "C:\A; D:\B\" tries "C:\A\name" and then "D:\B\name".
void SearchAlongPath(const char* name, const char* searchPath, char* out, size_t outSize) {
  out[0] = '\0';
  std::string list = searchPath ? searchPath : "";
  if (list.empty()) {
    char environment[4096] = "";
    GetEnvironmentVariableA("PATH", environment, sizeof environment);
    list = environment;
  }
  size_t start = 0;
  // `<=` lets the piece after the last ';' be tried; empty pieces are skipped.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string directory = list.substr(start, end - start);
    start = end + 1;
    size_t first = directory.find_first_not_of(' ');
    directory = first == std::string::npos ? "" : directory.substr(first);
    while (!directory.empty() && directory.back() == ' ') directory.pop_back();
    if (!directory.empty() && directory.back() == '\\') directory.pop_back();
    if (directory.empty()) continue;
    std::string candidate = directory + "\\" + name;
    if (!IsMissing(candidate.c_str())) {
      CopyText(out, outSize, candidate.c_str());
      return;
    }
  }
}

void ReportFileError(const char* path, int which) {
  // The error is read first, because the path conversion below can change it. `which` 0 shows the
  // path in long form; `which` also picks the message.
  DWORD error = GetLastError();
  char shown[256];
  CopyText(shown, sizeof shown, path);
  if (which == 0) ConvertPathForm(shown, true);
  char text[1024];
  FormatOneText(text, sizeof text, Message(which == 1 ? 0 : 26), shown);
  ReportSystemError(text, error);
}

void RewindLines(HANDLE file) {
  SeekFile(file, 0, FILE_BEGIN);
  // The shared line reader's block over DataBuffer is reset along with the file pointer, so no
  // bytes kept from before are returned.
  g_run.lines = LineBuffer{DataBuffer(), kChunk, 0, 0};
}

// Reads the next line into `out` through the generic NextLine, which refills from `file` as
// needed. The read state is the single g_run.lines, kept in DataBuffer, so lines from two files
// cannot be interleaved, and any other use of the buffer replaces the block.
bool NextLine(char* out, size_t capacity, HANDLE file) {
  if (g_run.lines.data == nullptr) g_run.lines = LineBuffer{DataBuffer(), kChunk, 0, 0};
  auto refill = [](void* context, char* buffer, size_t size) -> size_t {
    return ReadFileData(static_cast<HANDLE>(context), buffer, static_cast<uint32_t>(size));
  };
  return NextLine(g_run.lines, out, capacity, refill, file);
}

// Record: the flags at byte 1, and from byte 2 the path with its wildcard, expanded before use.
int DeleteFilesStep(const uint8_t* record) {
  uint8_t flags = record[1];
  // In a test run only records with flag 0x01 delete anything.
  if (IsTestRun() && !(flags & 0x01)) return 0;
  std::string path = Expanded(reinterpret_cast<const char*>(record + 2));
  std::string directory = DirectoryOf(path.c_str());
  // Flag 0x08 both refuses a directory that IsSystemOrAbove reports against SYS and WIN, and makes
  // DeleteOrReattribute go into subdirectories.
  if ((flags & 0x08) && IsSystemOrAbove(directory, Variable("SYS"), Variable("WIN"))) return 0;
  DeleteOrReattribute(path.c_str(), flags, true);
  // Flag 0x04 also tries to remove the directory itself, given without its trailing backslash;
  // that succeeds only once it is empty.
  if ((flags & 0x04) && directory.size() > 1) {
    RemoveDirectoryA(directory.substr(0, directory.size() - 1).c_str());
  }
  return 0;
}

int CreateDirectoryStep(const uint8_t* record) {
  if (IsTestRun()) return 0;
  CreateDirectories(Expanded(reinterpret_cast<const char*>(record + 1)).c_str());
  return 0;
}

int GetTempFileNameStep(const uint8_t* record) {
  const char* variable = reinterpret_cast<const char*>(record + 1);
  char path[256];
  if (!MakeTemporaryFile("ZEF", path, sizeof path)) return 0;
  // The variable gets only the file name. The full path goes, as a copy on the process heap, into
  // the first free slot of g_run.temporaryNames; when every slot but the last is taken, the path
  // is not kept.
  SetVariable(*g_run.variables, variable, FilePart(path));
  // The list ends at its first empty entry, so its last slot always stays empty.
  for (int i = 0; i < kTemporaryNameSlots - 1; ++i) {
    if (g_run.temporaryNames[i] == nullptr) {
      size_t length = std::strlen(path) + 1;
      g_run.temporaryNames[i] = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length));
      if (g_run.temporaryNames[i] != nullptr) std::memcpy(g_run.temporaryNames[i], path, length);
      break;
    }
  }
  return 0;
}

// Record: from byte 1, two zero-ended texts, the old path and the new name. Both are expanded, and
// the new name is taken as relative to the old path's directory.
int RenameFileStep(const uint8_t* record) {
  if (IsTestRun()) return 0;
  const char* fromText = reinterpret_cast<const char*>(record + 1);
  const char* toText = fromText + std::strlen(fromText) + 1;
  std::string from = Expanded(fromText);
  std::string directory = DirectoryOf(from.c_str());
  std::string to = directory + Expanded(toText);
  char previous[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof previous, previous);
  char root[MAX_PATH];
  CopyText(root, sizeof root, previous);
  // For the move, the current directory is cut to its drive root ("X:\") and set back afterwards;
  // a current directory that is not a drive path is used as it is.
  if (root[0] != '\0' && root[1] == ':') root[2] = '\\', root[3] = '\0';
  SetCurrentDirectoryA(root);
  MoveFileA(from.c_str(), to.c_str());
  SetCurrentDirectoryA(previous);
  return 0;
}

}  // namespace tarn

// Exposes WriteFileData under an unmangled stdcall name; returns the bytes written, or 0 on
// failure.
extern "C" DWORD __stdcall FileWrite(HANDLE file, const void* buffer, DWORD length) {
  return tarn::WriteFileData(file, buffer, length);
}
