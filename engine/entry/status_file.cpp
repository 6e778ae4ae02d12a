/*
 * Writes a status file named by the script header once its variables are filled in.
 * WriteStatusFile expands header strings into variables "1" to "4", writes the local time into
 * "5", the outcome into "6" and a description into "7", then expands the header's template into
 * the shared text buffer. The system's InstallStatusMIF writer is tried first with the same
 * values. Only when that writer is absent or reports failure is the expanded text written to the
 * named file in the WIN directory.
 */
#include "engine/entry/status_file.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/changes/file_system.h"
#include "engine/entry/run_state.h"
#include "engine/script/script_reader.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"

namespace tarn {
namespace {

constexpr int kResultCompleted = -1;
constexpr const char kAbnormalEnd[] = "Installation terminated abnormally.";

using InstallStatusMifFunction = BOOL(WINAPI*)(const char* fileName, const char* manufacturer, const char* product,
                                               const char* version, const char* locale, const char* serial,
                                               const char* description, BOOL success);

void SetExpanded(const char* name, size_t headerOffset) {
  char value[256];
  // A 256-byte buffer holds the expanded header string, so each value set here is at most that
  // size.
  ExpandPath(*g_run.variables, value, HeaderString(headerOffset));
  SetVariable(*g_run.variables, name, value);
}

void SetNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[64];
  // The format is month/day/two-digit year, then an unpadded hour and two-digit minutes and
  // seconds; 9 hours and 5 minutes gives "9:05:…".
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %d:%02d:%02d", now.wMonth, now.wDay, now.wYear % 100, now.wHour,
                now.wMinute, now.wSecond);
  SetVariable(*g_run.variables, "5", text);
}

std::string Value(const char* name) {
  char value[256];
  // The value is copied into a std::string, so it stays valid while further variable lookups reuse
  // the stack buffer.
  GetVariable(*g_run.variables, name, value, sizeof value);
  return value;
}

// True when the system's status writer wrote the file.
bool WriteThroughSystem(const char* fileName, bool success) {
  // The library is loaded for this one call and freed afterwards. A missing library, a missing
  // export or a zero return all give false, and the caller then writes the file itself.
  HMODULE library = LoadLibraryA("ismif32.dll");
  if (library == nullptr) return false;
  auto write = reinterpret_cast<InstallStatusMifFunction>(GetProcAddress(library, "InstallStatusMIF"));
  bool written = write != nullptr && write(fileName, Value("1").c_str(), Value("2").c_str(), Value("3").c_str(),
                                           "ENU", Value("4").c_str(), Value("7").c_str(), success) != 0;
  FreeLibrary(library);
  return written;
}

}  // namespace

const char* FailureText() {
  // A stored error text takes precedence. Otherwise the host's error state picks the message: none
  // gives message 1, reported gives 2, and any other state gives 7.
  if (g_run.errorText[0] != '\0') return g_run.errorText;
  uint8_t error = g_run.host->errorState;
  return Message(error == kErrorNone ? 1 : error == kErrorReported ? 2 : 7);
}

void WriteStatusFile(bool startingRun, int result) {
  // There is nothing to expand before the buffers, the variable store and the script header exist.
  if (g_run.variables == nullptr || g_run.textBuffer == nullptr || g_run.header.firstRecord == 0) return;
  char name[256];
  ExpandPath(*g_run.variables, name, HeaderString(g_run.header.statusFileName));
  // An empty expanded name means the script asked for no status file.
  if (name[0] == '\0') return;
  char path[256];
  GetVariable(*g_run.variables, "WIN", path, sizeof path);
  const char* last = LastChar(path);
  // A separator is added only when the WIN value does not already end in a backslash, so the
  // result never has a doubled one.
  if (last == nullptr || *last != '\\') AppendText(path, sizeof path, "\\");
  AppendText(path, sizeof path, name);

  SetExpanded("1", g_run.header.manufacturer);
  SetExpanded("2", g_run.header.product);
  SetExpanded("3", g_run.header.productVersion);
  SetExpanded("4", g_run.header.serialNumber);
  SetNow();
  // Only a finished run whose result is -1 counts as success. Called at start-up with (true, -1),
  // the file reads "Failed" with the abnormal-end text.
  bool success = !startingRun && result == kResultCompleted;
  SetVariable(*g_run.variables, "6", success ? "Success" : "Failed");
  SetVariable(*g_run.variables, "7", success ? "" : startingRun ? kAbnormalEnd : FailureText());
  // The template sees every variable set above, so these assignments must come first.
  ExpandText(*g_run.variables, g_run.textBuffer, HeaderString(g_run.header.statusTemplate), kWorkBufferSize);

  if (WriteThroughSystem(name, success)) return;
  HANDLE file = OpenFile(path, kOpenWrite, true);
  if (file == INVALID_HANDLE_VALUE) return;  // a status file that cannot be made is left out
  WriteFileData(file, g_run.textBuffer, static_cast<uint32_t>(std::strlen(g_run.textBuffer)));
  CloseHandle(file);
}

}  // namespace tarn
