/*
 * Carries out one undo step against the live machine: files and their shared counters,
 * self-registration, INI and registry values, empty keys, program-group links, edited start-up
 * files, SYSTEM.INI device lines and per-user keys. CarryOut dispatches on the step's kind to one
 * helper. Each helper writes its outcome as a report line in the Uninstallation and sets
 * restartNeeded or failed. Several helpers first check that the target is still as the run left it
 * and keep it otherwise, and under dryRun they add only "would" lines. The Uninstallation carries
 * state between steps: accepted file details, paths already unregistered, directories left for the
 * last step, and whether the program itself goes last.
 */
#include "uninstaller/undo_steps.h"

#include <ole2.h>
#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <vector>

#include "engine/changes/log_format.h"
#include "engine/changes/path_rules.h"
#include "engine/changes/value_text.h"
#include "host/crc32.h"

namespace tarn {
namespace {

// Under this key each value name is a file path and its data a use count; LowerSharedCounter reads
// and writes it under HKEY_LOCAL_MACHINE.
constexpr char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// --- Small holders and helpers at the Win32 edge ---------------------------------------

struct KeyHolder {
  // Closes the key when the holder leaves scope; code that closes it earlier sets key back to null
  // so it is not closed twice.
  HKEY key = nullptr;
  ~KeyHolder() {
    if (key != nullptr) RegCloseKey(key);
  }
};

struct FileHolder {
  // Same rule for file handles: code that closes the handle itself resets it to
  // INVALID_HANDLE_VALUE.
  HANDLE file = INVALID_HANDLE_VALUE;
  ~FileHolder() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

std::string Upper(std::string s) {
  // Upper-cases in place through the system's ANSI case mapping, so letters beyond ASCII compare
  // too; the explicit length means no terminator is needed.
  CharUpperBuffA(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

std::string LongForm(const std::string& path) {
  char buffer[MAX_PATH];
  DWORD n = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
  // Falls back to the path as given when it cannot be resolved or the long form does not fit; a
  // result of MAX_PATH or more is the size needed, not a length.
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

// Paths compare equal across short and long names and case, e.g. C:\PROGRA~1\APP.EXE and
// c:\Program Files\app.exe, as long as the file exists for its long form to be found.
bool SamePath(const std::string& a, const std::string& b) { return Upper(LongForm(a)) == Upper(LongForm(b)); }

// True when `directory` is `path` or a directory above it.
bool Holds(const std::string& directory, const std::string& path) {
  std::string d = Upper(LongForm(directory));
  std::string p = Upper(LongForm(path));
  // The added backslash keeps C:\App from holding C:\Application\x; an empty directory holds every
  // path.
  if (!d.empty() && d.back() != '\\') d += '\\';
  return p.compare(0, d.size(), d) == 0;
}

// Every report line goes through one of these three, so plain notes, kept items and dry-run
// actions differ only by their prefix.
void Note(Uninstallation& u, const std::string& line) { u.report.push_back(line); }
void Keep(Uninstallation& u, const std::string& line) { u.report.push_back("kept: " + line); }
void Would(Uninstallation& u, const std::string& line) { u.report.push_back("would " + line); }

// These errors are taken to mean the file is held open elsewhere, which callers answer by
// deferring the change to the next restart.
bool InUseError(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

HKEY RootKey(int root) {
  uint32_t handle = RegistryRootHandle(root);
  // Turns the 32-bit predefined-handle number for the root into an HKEY; 0 means an unknown root
  // and gives null, which PutRegistryValueBack reports as kept.
  return handle == 0 ? nullptr : reinterpret_cast<HKEY>(static_cast<uintptr_t>(handle));
}

// --- Files -----------------------------------------------------------------------------

bool ReadVersion(const std::string& path, uint32_t* ms, uint32_t* ls) {
  char shortPath[MAX_PATH];
  // The version functions get the short path; when no short name can be made, the path is used
  // unchanged.
  if (GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath) == 0) lstrcpynA(shortPath, path.c_str(), MAX_PATH);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(shortPath, &handle);
  if (size == 0) return false;
  std::vector<char> buffer(size);
  if (!GetFileVersionInfoA(shortPath, 0, size, buffer.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  char root[] = "\\";
  // The root query returns the fixed file-info block; a block shorter than the structure is
  // rejected before its fields are read.
  if (!VerQueryValueA(buffer.data(), root, reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  *ms = fixed->dwFileVersionMS;
  *ls = fixed->dwFileVersionLS;
  return true;
}

bool DosTimeOf(const FILETIME& written, FileDetails* d) {
  FILETIME local;
  WORD date, time;
  // The DOS date is taken in local time; on failure dateKnown stays false and only the other
  // fields are compared.
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToDosDateTime(&local, &date, &time)) return false;
  d->dateKnown = true;
  d->dosDate = date;
  d->dosTime = time;
  return true;
}

// The details of the file as it is now, in the form its record was logged in. A file
// that another program holds open cannot be read: its date and size are still compared,
// its version and checksum cannot be and are taken as logged.
std::string CurrentDetails(const std::string& path, const LoggedFileDetails& logged) {
  FileDetails d;
  // Size and checksum are worked out only when the logged details had them, so both strings carry
  // the same fields.
  d.sizeAndChecksum = logged.sizeKnown;
  FileHolder f;
  f.file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  if (f.file == INVALID_HANDLE_VALUE) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    // A path that does not exist at all gives details with nothing read from the file.
    if (search == INVALID_HANDLE_VALUE) return FileRecordDetails(d);
    FindClose(search);
    DosTimeOf(found.ftLastWriteTime, &d);
    d.versionKnown = logged.versionKnown;
    d.versionMS = logged.versionMS;
    d.versionLS = logged.versionLS;
    // Only the low 32 bits of the size are taken from the directory entry.
    d.size = static_cast<long>(found.nFileSizeLow);
    d.checksum = logged.checksum;
    return FileRecordDetails(d);
  }
  FILETIME written;
  if (GetFileTime(f.file, nullptr, nullptr, &written)) DosTimeOf(written, &d);
  if (logged.sizeKnown) {
    // A static 60 KB buffer keeps the chunk off the stack; it is shared by every call.
    static char chunk[61440];
    DWORD got = 0;
    uint32_t crc = 0;
    long size = 0;
    // Reads to end of file, so the CRC and size cover exactly the bytes that were read.
    while (ReadFile(f.file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      crc = Crc32Update(crc, chunk, got);
      size += static_cast<long>(got);
    }
    d.size = size;
    d.checksum = crc;
  }
  d.versionKnown = ReadVersion(path, &d.versionMS, &d.versionLS);
  return FileRecordDetails(d);
}

// A file changed since the installation no longer is the installation's to remove. Only
// a record with details can tell; one without them is taken as it is.
bool ChangedSinceInstalled(Uninstallation& u, const LogRecord& r) {
  if (!r.details.present) return false;
  std::string now = CurrentDetails(r.path, r.details);
  if (now == r.details.text) return false;
  // KeepReplacedFile fills acceptedDetails from later records of the same path. Because records
  // are undone newest first, that content is known before this earlier record is checked.
  for (const std::string& later : u.acceptedDetails[Upper(r.path)]) {
    if (now == later) return false;
  }
  return true;
}

// Deletes a file, or schedules it for deletion at the next restart when it is in use.
void DeleteOrSchedule(Uninstallation& u, const std::string& path) {
  // Clears read-only first; otherwise DeleteFileA would fail with access denied, which would be
  // taken as the file being in use.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileA(path.c_str())) {
    Note(u, "removed file " + path);
    return;
  }
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    Note(u, "already gone: " + path);
  } else if (InUseError(error) && MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    u.restartNeeded = true;
    Note(u, "in use, removed at the next restart: " + path);
  } else {
    // Any other error, or a scheduling that fails, marks the uninstallation failed but lets the
    // following steps run.
    u.failed = true;
    Note(u, "could not remove " + path + " (error " + std::to_string(error) + ")");
  }
}

// kNotShared: no counter applies and the caller goes on. kStillUsed and kKeep: the file stays.
// kRemove: the counter is gone and the file may be removed.
enum class Counter { kNotShared, kStillUsed, kRemove, kKeep };

bool ReadCounter(HKEY key, const std::string& name, DWORD* count) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != 4 || (type != REG_DWORD && type != REG_BINARY)) {
    return false;
  }
  *count = value;
  return true;
}

void WriteCounter(HKEY key, const std::string& name, DWORD count) {
  // Writes back as REG_DWORD whatever type the counter had before.
  RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
}

bool AskToRemoveShared(HWND owner, const std::string& path) {
  std::string text = path + "\n\nis a shared file that no other program is counted as using any more. Remove it?";
  // No is the default button, so pressing Enter keeps the shared file.
  return MessageBoxA(owner, text.c_str(), "Remove shared file", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Lowers the shared-file counter that the run raised. A file whose counter the run left
// alone, or that has none, is not shared. At 0 the user decides (a silent run keeps it).
Counter LowerSharedCounter(Uninstallation& u, const LogRecord& r) {
  if (r.counterIgnored) return Counter::kNotShared;
  KeyHolder k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &k.key) != ERROR_SUCCESS) {
    return Counter::kNotShared;
  }
  DWORD count = 0;
  // A missing, malformed or zero counter counts as not shared, and the file is handled like any
  // other.
  if (!ReadCounter(k.key, r.path, &count) || count == 0) return Counter::kNotShared;
  // Example: a counter of 3 becomes 2 and the file stays; only a counter of exactly 1 reaches the
  // question below.
  if (count > 1) {
    if (u.dryRun) {
      Would(u, "lower the shared counter of " + r.path + " to " + std::to_string(count - 1) + " and keep the file");
    } else {
      WriteCounter(k.key, r.path, count - 1);
      Keep(u, r.path + " (shared: its counter is now " + std::to_string(count - 1) + ")");
    }
    return Counter::kStillUsed;
  }
  if (u.dryRun) {
    Would(u, "lower the shared counter of " + r.path + " to 0 and " + (u.silent ? "keep the file" : "ask"));
    return Counter::kKeep;
  }
  if (!u.silent && AskToRemoveShared(u.window, r.path)) {
    RegDeleteValueA(k.key, r.path.c_str());
    Note(u, "shared counter of " + r.path + " removed");
    return Counter::kRemove;
  }
  // A silent run or a No answer writes 0 and keeps the file, leaving the counter value in place.
  WriteCounter(k.key, r.path, 0);
  Keep(u, r.path + " (shared: its counter is now 0)");
  return Counter::kKeep;
}

bool IsThisProgram(Uninstallation& u, const LogRecord& r) {
  // The running uninstaller cannot delete its own file here, so removeProgram leaves it for the
  // last step.
  if (!SamePath(r.path, u.programPath)) return false;
  u.removeProgram = true;
  Note(u, "this program, " + r.path + ", is removed last");
  return true;
}

void RemoveFile(Uninstallation& u, const LogRecord& r) {
  if (IsThisProgram(u, r)) return;
  // Existence is tested before the counter, so a file that is already gone does not lower its
  // counter.
  if (!PathExists(r.path)) {
    Note(u, "already gone: " + r.path);
    return;
  }
  Counter c = LowerSharedCounter(u, r);
  // The counter comes before the content check, so a shared file still counted elsewhere stays
  // whatever its content.
  if (c == Counter::kStillUsed || c == Counter::kKeep) return;
  if (ChangedSinceInstalled(u, r)) {
    Keep(u, r.path + " (changed since the installation)");
    return;
  }
  if (u.dryRun) return Would(u, "remove file " + r.path);
  DeleteOrSchedule(u, r.path);
}

void RestoreBackup(Uninstallation& u, const LogRecord& r) {
  if (IsThisProgram(u, r)) return;
  Counter c = LowerSharedCounter(u, r);
  if (c == Counter::kStillUsed || c == Counter::kKeep) return;
  // Without the backup nothing can be put back, so the current file stays instead of being
  // removed.
  if (!PathExists(r.backup)) {
    Keep(u, r.path + " (its backup " + r.backup + " is missing)");
    return;
  }
  // When the current file is missing, the change check is skipped and the backup is simply moved
  // into place.
  if (PathExists(r.path) && ChangedSinceInstalled(u, r)) {
    Keep(u, r.path + " (changed since the installation; its backup stays at " + r.backup + ")");
    return;
  }
  if (u.dryRun) return Would(u, "put back " + r.path + " from " + r.backup);
  SetFileAttributesA(r.path.c_str(), FILE_ATTRIBUTE_NORMAL);
  // COPY_ALLOWED lets the backup sit on another volume; the move replaces the file the run wrote
  // and uses up the backup.
  if (MoveFileExA(r.backup.c_str(), r.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    Note(u, "put back " + r.path + " from " + r.backup);
    return;
  }
  DWORD error = GetLastError();
  // When the target is in use, the replacement is scheduled for the next restart and the backup
  // stays where it is until then.
  if (InUseError(error) &&
      MoveFileExA(r.backup.c_str(), r.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) {
    u.restartNeeded = true;
    Note(u, "in use, put back from " + r.backup + " at the next restart: " + r.path);
    return;
  }
  u.failed = true;
  Note(u, "could not put back " + r.path + " from " + r.backup + " (error " + std::to_string(error) + ")");
}

// Without a backup the old content is gone: the file stays as the run left it, and an
// earlier record of the same path accepts this content as the installation's own.
void KeepReplacedFile(Uninstallation& u, const LogRecord& r) {
  if (IsThisProgram(u, r)) return;
  // Recorded before the counter is checked, so this content is accepted even when the file is
  // shared and kept.
  if (r.details.present) u.acceptedDetails[Upper(r.path)].push_back(r.details.text);
  Counter c = LowerSharedCounter(u, r);
  if (c == Counter::kStillUsed || c == Counter::kKeep) return;
  Keep(u, r.path + " (it replaced a file of which no backup was kept)");
}

void LowerCounterOnly(Uninstallation& u, const LogRecord& r) {
  Counter c = LowerSharedCounter(u, r);
  // Only a counter removed at the user's word deletes the file; the run never copied it, so there
  // is no backup or content check.
  if (c == Counter::kRemove) DeleteOrSchedule(u, r.path);
}

void RemoveMadeDirectory(Uninstallation& u, const LogRecord& r) {
  if (!PathExists(r.path)) return Note(u, "already gone: " + r.path);
  // Tested before removal: a directory that contains this program or the log cannot be empty yet,
  // so it is left for the last step instead of being reported as not empty.
  bool holdsOurs = Holds(r.path, u.programPath) || Holds(r.path, u.logPath);
  if (u.dryRun) return Would(u, "remove directory " + r.path + " when empty");
  // RemoveDirectoryA removes only an empty directory, which is what the "when empty" rule rests
  // on.
  if (RemoveDirectoryA(r.path.c_str())) return Note(u, "removed directory " + r.path);
  if (holdsOurs) {
    u.directoriesLeft.push_back(r.path);
    return;
  }
  Keep(u, "directory " + r.path + " (not empty)");
}

// --- Self-registration -----------------------------------------------------------------

bool RunAndWait(const std::string& commandLine) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // Waits at most 60 seconds; a process still running after that is left running and counted as
  // done.
  WaitForSingleObject(pi.hProcess, 60000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool UnregisterTypeLibrary(const std::string& path) {
  std::vector<wchar_t> wide(MAX_PATH * 2);
  // The wide buffer holds 2*MAX_PATH characters; a longer path fails conversion and the library
  // stays registered.
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size())) == 0) return false;
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the library without registering it, only to read the GUID, version, locale
  // and system kind that UnRegisterTypeLib needs.
  if (FAILED(LoadTypeLibEx(wide.data(), REGKIND_NONE, &library)) || library == nullptr) return false;
  TLIBATTR* attributes = nullptr;
  bool done = false;
  if (SUCCEEDED(library->GetLibAttr(&attributes)) && attributes != nullptr) {
    done = SUCCEEDED(UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                       attributes->lcid, attributes->syskind));
    library->ReleaseTLibAttr(attributes);
  }
  library->Release();
  return done;
}

bool CallDllUnregisterServer(const std::string& path) {
  bool done = false;
  // OLE is set up around the server's call and torn down only when that setup succeeded, which
  // balances it.
  HRESULT ole = OleInitialize(nullptr);
  HMODULE module = LoadLibraryA(path.c_str());
  if (module != nullptr) {
    using Entry = HRESULT(__stdcall*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    if (entry != nullptr) done = SUCCEEDED(entry());
    FreeLibrary(module);
  }
  if (SUCCEEDED(ole)) OleUninitialize();
  return done;
}

void Unregister(Uninstallation& u, const LogRecord& r) {
  std::string path = LongForm(r.path);
  // Each path is unregistered at most once per uninstallation, even when several runs logged it.
  // The path is remembered before any check, so a missing or failing file is not tried again.
  for (const std::string& done : u.unregistered) {
    if (SamePath(done, path)) return;
  }
  u.unregistered.push_back(path);
  if (!PathExists(path)) return Note(u, "already gone, not unregistered: " + path);
  if (u.dryRun) return Would(u, "unregister " + path);
  // The last three letters decide: EXE runs with /UNREGSERVER, TLB has its type library removed,
  // and anything else, e.g. C:\APP\VIEW.OCX, goes through DllUnregisterServer.
  std::string kind = path.size() >= 3 ? Upper(path.substr(path.size() - 3)) : "";
  bool done = kind == "EXE"   ? RunAndWait("\"" + path + "\" /UNREGSERVER")
              : kind == "TLB" ? UnregisterTypeLibrary(path)
                              : CallDllUnregisterServer(path);
  if (done) Note(u, "unregistered " + path);
  else Keep(u, "the registration of " + path + " (it could not be unregistered)");
}

// --- INI files -------------------------------------------------------------------------

constexpr char kMissing[] = "\x01missing\x01";

std::string IniValue(const LogRecord& r) {
  char value[1024];
  // A missing key reads as the marker string, which tells it apart from a key present with an
  // empty value; values are cut at 1023 characters.
  GetPrivateProfileStringA(r.section.c_str(), r.item.c_str(), kMissing, value, sizeof value, r.iniFile.c_str());
  return value;
}

bool IniFileIsBlank(const std::string& path) {
  FileHolder f;
  f.file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f.file == INVALID_HANDLE_VALUE) return false;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(f.file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) {
      if (chunk[i] != ' ' && chunk[i] != '\t' && chunk[i] != '\r' && chunk[i] != '\n') return false;
    }
  }
  return true;
}

void PutIniValueBack(Uninstallation& u, const LogRecord& r) {
  std::string what = r.iniFile + " [" + r.section + "] " + r.item;
  std::string now = IniValue(r);
  // An empty logged value means the run deleted the key, so "as installed" means it is still
  // missing; otherwise the current text must equal what the run wrote.
  bool asInstalled = r.value.empty() ? now == kMissing : now == r.value;
  if (!asInstalled) return Keep(u, what + " (changed since the installation)");
  if (u.dryRun) return Would(u, r.hasOld ? "put back " + what + "=" + r.old : "remove " + what);
  const char* file = r.iniFile.c_str();
  // A null value deletes the key; otherwise the old value is written back.
  WritePrivateProfileStringA(r.section.c_str(), r.item.c_str(), r.hasOld ? r.old.c_str() : nullptr, file);
  Note(u, r.hasOld ? "put back " + what + "=" + r.old : "removed " + what);
  if (!r.hasOld) {
    char keys[16];
    // A 16-byte buffer is enough to learn whether any line is left; a result of 0 means the
    // section is empty, and it is deleted as a whole.
    if (GetPrivateProfileSectionA(r.section.c_str(), keys, sizeof keys, file) == 0) {
      WritePrivateProfileStringA(r.section.c_str(), nullptr, nullptr, file);
    }
  }
  // Needed before IniFileIsBlank reads the file directly from disk.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);  // written through now
  // A file the run created is removed only when nothing but white space is left in it.
  if (r.iniCreated && IniFileIsBlank(r.iniFile)) {
    if (DeleteFileA(file)) Note(u, "removed INI file " + r.iniFile);
  }
}

// --- Registry --------------------------------------------------------------------------

bool ReadRegistryValue(HKEY key, const std::string& name, DWORD* type, std::vector<uint8_t>* data) {
  DWORD size = 0;
  const char* n = name.empty() ? nullptr : name.c_str();
  if (RegQueryValueExA(key, n, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
  // Two zero bytes past the reported size make string data without a terminator still end in
  // zeros; the vector is then cut back to the size returned.
  data->assign(size + 2, 0);
  if (RegQueryValueExA(key, n, nullptr, type, data->data(), &size) != ERROR_SUCCESS) return false;
  data->resize(size);
  return true;
}

// The value is still the one the run wrote: both sides compared in their text form.
bool ValueIsAsInstalled(DWORD type, const std::vector<uint8_t>& data, const LogRecord& r) {
  // A type with no text form never counts as installed, so the value is kept.
  int index = TypeIndexOf(type);
  if (index < 0) return false;
  std::string logged;
  for (size_t i = 0; i < r.values.size(); ++i) logged += (i > 0 ? "\r\n" : "") + r.values[i];
  std::vector<char> buffer(logged.begin(), logged.end());
  buffer.resize(logged.size() + 8, '\0');  // room for a number's four bytes
  size_t size = TextToValueData(index, buffer.data(), buffer.size());
  return ValueDataToText(index, data.data(), data.size()) ==
         ValueDataToText(index, reinterpret_cast<const uint8_t*>(buffer.data()), size);
}

// Removes the key and the keys above it while they hold nothing, up to the first that
// stays (see KeyStaysWhenEmpty).
void RemoveEmptyKeys(Uninstallation& u, int root, std::string key) {
  HKEY rootKey = RootKey(root);
  // Example: after the last value of Software\App\Settings under root 2 is removed, Settings and
  // then App go if empty, and the loop stops at Software, a top-level key that stays.
  while (!KeyStaysWhenEmpty(root, key)) {
    DWORD subkeys = 0, values = 0;
    {
      KeyHolder k;
      if (RegOpenKeyExA(rootKey, key.c_str(), 0, KEY_READ, &k.key) != ERROR_SUCCESS) return;
      if (RegQueryInfoKeyA(k.key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS ||
          subkeys != 0 || values != 0) {
        return;
      }
    }
    // The inner scope has already closed the key, so it can be deleted here.
    if (RegDeleteKeyA(rootKey, key.c_str()) != ERROR_SUCCESS) return;
    Note(u, "removed empty key " + RootName(root) + "\\" + key);
    key = ParentKey(key);
  }
}

void PutRegistryValueBack(Uninstallation& u, const LogRecord& r) {
  std::string what = RootName(r.root) + "\\" + r.key + " [" + (r.name.empty() ? "(default)" : r.name) + "]";
  HKEY rootKey = RootKey(r.root);
  if (rootKey == nullptr) return Keep(u, what + " (unknown root)");
  // restore is set when the log holds a previous value (old lines, or a type other than '0'),
  // which is then put back; otherwise the run created the value and it is removed.
  bool restore = !r.oldLines.empty() || r.type != '0';
  KeyHolder k;
  DWORD type = 0;
  std::vector<uint8_t> data;
  if (RegOpenKeyExA(rootKey, r.key.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &k.key) != ERROR_SUCCESS ||
      !ReadRegistryValue(k.key, r.name, &type, &data)) {
    // A value gone since the installation is not re-created, even when an old value is logged.
    if (restore) return Keep(u, what + " (removed since the installation; not put back)");
    return Note(u, "already gone: " + what);
  }
  if (!ValueIsAsInstalled(type, data, r)) return Keep(u, what + " (changed since the installation)");
  if (u.dryRun) return Would(u, (restore ? "put back " : "remove ") + what);
  const char* name = r.name.empty() ? nullptr : r.name.c_str();
  if (restore) {
    // The logged type is a digit; its offset from '0' is the type index used by the value
    // conversions.
    int index = r.type - '0';
    std::string old = OldValueText(r);
    std::vector<char> buffer(old.begin(), old.end());
    buffer.resize(old.size() + 8, '\0');
    size_t size = TextToValueData(index, buffer.data(), buffer.size());
    if (RegSetValueExA(k.key, name, 0, RegistryTypeOf(index), reinterpret_cast<const BYTE*>(buffer.data()),
                       static_cast<DWORD>(size)) != ERROR_SUCCESS) {
      u.failed = true;
      return Note(u, "could not put back " + what);
    }
    return Note(u, "put back " + what);
  }
  if (RegDeleteValueA(k.key, name) != ERROR_SUCCESS) {
    u.failed = true;
    return Note(u, "could not remove " + what);
  }
  Note(u, "removed " + what);
  // The key is closed before RemoveEmptyKeys so that it can be deleted; null stops the holder from
  // closing it again.
  RegCloseKey(k.key);
  k.key = nullptr;
  RemoveEmptyKeys(u, r.root, r.key);
}

// --- Program groups --------------------------------------------------------------------

std::vector<std::string> ProgramFolders() {
  std::vector<std::string> folders;
  // Both the user's and the all-users Programs folders are searched, and every matching link is
  // removed.
  for (int id : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
    char path[MAX_PATH];
    if (SHGetSpecialFolderPathA(nullptr, path, id, FALSE)) folders.push_back(path);
  }
  return folders;
}

// The shell names an item's link after the item, or without a name after the program it
// starts (its file name without the extension).
std::string LinkName(const LogRecord& r) {
  if (!r.itemName.empty()) return r.itemName;
  // The program is taken up to the first space: command "C:\APP\VIEW.EXE /R" gives VIEW.
  std::string program = r.command.substr(0, r.command.find(' '));
  size_t slash = program.find_last_of("\\/:");
  if (slash != std::string::npos) program = program.substr(slash + 1);
  size_t dot = program.rfind('.');
  return dot == std::string::npos ? program : program.substr(0, dot);
}

void RemoveProgramItem(Uninstallation& u, const LogRecord& r) {
  bool found = false;
  std::string name = LinkName(r);
  if (name.empty()) return Keep(u, "program item without a name (" + r.command + ")");
  for (const std::string& folder : ProgramFolders()) {
    // An item without a group has its link directly in the Programs folder.
    std::string link = folder + "\\" + (r.group.empty() ? "" : r.group + "\\") + name + ".lnk";
    if (!PathExists(link)) continue;
    found = true;
    if (u.dryRun) Would(u, "remove program item " + link);
    else DeleteOrSchedule(u, link);
  }
  if (!found) Note(u, "already gone: program item " + r.itemName);
}

void RemoveProgramGroup(Uninstallation& u, const LogRecord& r) {
  if (r.path.empty()) return;
  for (const std::string& folder : ProgramFolders()) {
    // RemoveDirectoryA fails on a group that still holds links, which is how a group with other
    // items stays.
    std::string group = folder + "\\" + r.path;
    if (!PathExists(group)) continue;
    if (u.dryRun) Would(u, "remove program group " + group + " when empty");
    else if (RemoveDirectoryA(group.c_str())) Note(u, "removed program group " + group);
    else Keep(u, "program group " + group + " (not empty)");
  }
}

// --- Start-up files --------------------------------------------------------------------

// The edited file goes back to its content before the run; the file as it is now is kept
// as the next free numbered copy, so that no later change by anyone is lost.
void RestoreEditedFile(Uninstallation& u, const LogRecord& r) {
  if (!PathExists(r.backup)) return Keep(u, r.path + " (its previous content " + r.backup + " is missing)");
  std::string current;
  if (PathExists(r.path)) {
    // Tries numbers 1 to 999 with NumberedName and takes the first name that does not exist; when
    // all are taken, nothing is changed.
    for (int n = 1; n <= 999 && current.empty(); ++n) {
      std::string candidate = NumberedName(r.path, n);
      if (!PathExists(candidate)) current = candidate;
    }
    if (current.empty()) return Keep(u, r.path + " (no free numbered name for its current content)");
  }
  if (u.dryRun) return Would(u, "put back " + r.path + " from " + r.backup);
  // The current file is moved aside first, so a failure there leaves both files untouched; only
  // then is the backup moved in.
  if (!current.empty()) {
    if (!MoveFileA(r.path.c_str(), current.c_str())) {
      u.failed = true;
      return Note(u, "could not keep " + r.path + " as " + current);
    }
    Note(u, "kept the current " + r.path + " as " + current);
  }
  if (!MoveFileA(r.backup.c_str(), r.path.c_str())) {
    u.failed = true;
    return Note(u, "could not put back " + r.path + " from " + r.backup);
  }
  Note(u, "put back " + r.path + " from " + r.backup);
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Takes the device line out of [386Enh] of SYSTEM.INI: the first "device=" line whose
// driver, completed with the system directory as the edit did, is the logged path.
void RemoveDevice(Uninstallation& u, const LogRecord& r) {
  char windows[MAX_PATH], system[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  GetSystemDirectoryA(system, sizeof system);
  std::string ini = std::string(windows) + "\\SYSTEM.INI";
  FileHolder in;
  in.file = CreateFileA(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in.file == INVALID_HANDLE_VALUE) return Note(u, "already gone: device " + r.path);
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(in.file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(in.file);
  in.file = INVALID_HANDLE_VALUE;
  bool inSection = false;
  size_t start = 0;
  while (start < text.size()) {
    // Each line includes its newline, so erasing from start to next removes the whole line and
    // leaves the rest byte for byte.
    size_t end = text.find('\n', start);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string line = Trim(text.substr(start, next - start));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A section header turns inSection on only for [386Enh], in any case, and off for any other
    // section.
    if (!line.empty() && line[0] == '[') inSection = Upper(line) == "[386ENH]";
    size_t eq = line.find('=');
    if (inSection && eq != std::string::npos && Upper(Trim(line.substr(0, eq))) == "DEVICE") {
      std::string driver = Trim(line.substr(eq + 1));
      // A driver with a drive letter or a leading backslash is a full path; any other, such as
      // VDEV.386, is joined to the system directory.
      bool full = driver.size() > 1 && (driver[1] == ':' || driver[0] == '\\');
      std::string path = full ? driver : std::string(system) + (system[std::strlen(system) - 1] == '\\' ? "" : "\\") + driver;
      if (SamePath(path, r.path)) {
        if (u.dryRun) return Would(u, "remove device " + r.path + " from " + ini);
        // Only the first matching line is removed.
        text.erase(start, next - start);
        // Written to a temporary file and then moved over SYSTEM.INI, so a failed write leaves the
        // original whole.
        std::string temporary = ini + ".tmp";
        FileHolder out;
        out.file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        bool ok = out.file != INVALID_HANDLE_VALUE &&
                  WriteFile(out.file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
        CloseHandle(out.file);
        out.file = INVALID_HANDLE_VALUE;
        if (ok && MoveFileExA(temporary.c_str(), ini.c_str(), MOVEFILE_REPLACE_EXISTING)) {
          return Note(u, "removed device " + r.path + " from " + ini);
        }
        DeleteFileA(temporary.c_str());
        u.failed = true;
        return Note(u, "could not remove device " + r.path + " from " + ini);
      }
    }
    start = next;
  }
  Note(u, "already gone: device " + r.path);
}

// --- Per-user data ---------------------------------------------------------------------

// Everything kept under the per-user ID: the mirror of the run's HKEY_CURRENT_USER
// values and the application record under HKEY_LOCAL_MACHINE, the saved previous values
// and the record under HKEY_CURRENT_USER.
void RemovePerUserData(Uninstallation& u, const std::string& id) {
  std::string key = std::string("Software\\Tarn Solutions\\KAMUser\\") + id;
  // The same relative key is removed under roots 1 and 2, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE
  // in RootName's order.
  for (int root : {1, 2}) {
    KeyHolder k;
    // Opened only to learn that the key exists; it is closed again before SHDeleteKeyA deletes it
    // with all its subkeys.
    if (RegOpenKeyExA(RootKey(root), key.c_str(), 0, KEY_READ, &k.key) != ERROR_SUCCESS) continue;
    RegCloseKey(k.key);
    k.key = nullptr;
    if (u.dryRun) {
      Would(u, "remove " + RootName(root) + "\\" + key);
      continue;
    }
    if (SHDeleteKeyA(RootKey(root), key.c_str()) != ERROR_SUCCESS) {
      u.failed = true;
      Note(u, "could not remove " + RootName(root) + "\\" + key);
      continue;
    }
    Note(u, "removed " + RootName(root) + "\\" + key);
    // After the ID's key goes, its parents are removed while empty, up to a key that stays.
    RemoveEmptyKeys(u, root, ParentKey(key));
  }
}

}  // namespace

// Any attributes at all, of a file or a directory, count as existing.
bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void CarryOut(Uninstallation& u, const UndoStep& step) {
  // Dispatched before the record is dereferenced, because this kind carries no record.
  if (step.kind == UndoKind::kRemovePerUserData) return RemovePerUserData(u, step.perUserId);
  const LogRecord& r = *step.record;
  switch (step.kind) {
    case UndoKind::kUnregister: return Unregister(u, r);
    case UndoKind::kRemoveFile: return RemoveFile(u, r);
    case UndoKind::kRestoreFile: return RestoreBackup(u, r);
    case UndoKind::kKeepReplacedFile: return KeepReplacedFile(u, r);
    case UndoKind::kLowerCounter: return LowerCounterOnly(u, r);
    case UndoKind::kRemoveDirectory: return RemoveMadeDirectory(u, r);
    case UndoKind::kPutIniBack: return PutIniValueBack(u, r);
    case UndoKind::kPutRegistryBack: return PutRegistryValueBack(u, r);
    case UndoKind::kRemoveProgramItem: return RemoveProgramItem(u, r);
    case UndoKind::kRemoveProgramGroup: return RemoveProgramGroup(u, r);
    case UndoKind::kRestoreEditedFile: return RestoreEditedFile(u, r);
    case UndoKind::kRemoveDevice: return RemoveDevice(u, r);
    case UndoKind::kRemovePerUserData: return;
  }
}

}  // namespace tarn
