/*
 * Reads archive data through the host's decompress function and adds a read-error retry.
 * SeekArchive turns the host's archive position into an offset in the open disk file. ReadEntry
 * saves archivePosition before each attempt, so that a retry can restore it, seek back and rewind
 * the output. ExtractAuxEntry uses ReadEntry to write an auxiliary entry into a temporary file
 * whose path stays in g_run.auxPath.
 */
#include "engine/entry/archive_read.h"

#include "engine/changes/file_system.h"
#include "engine/entry/run_state.h"
#include "engine/script/message_numbers.h"
#include "engine/script/text.h"
#include "engine/ui/message_box.h"
#include "engine/ui/reports.h"

namespace tarn {
namespace {
constexpr int kStyleRetryQuestion = 0x43;
constexpr int kAnswerRetry = 3;
}  // namespace

void SeekArchive() {
  HostRecord* host = g_run.host;
  HANDLE file = static_cast<HANDLE>(host->archiveHandle);
  // The position counts from the start of the whole archive, so diskBase is subtracted:
  // archivePosition 5000 with diskBase 4096 seeks to 904 in this file.
  int64_t target = static_cast<int64_t>(host->archivePosition) - static_cast<int64_t>(host->diskBase);
  LARGE_INTEGER size{};
  if (target >= 0 && GetFileSizeEx(file, &size) && target < size.QuadPart) {
    LARGE_INTEGER to;
    to.QuadPart = target;
    SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
  } else {
    LARGE_INTEGER zero{};
    SetFilePointerEx(file, zero, nullptr, FILE_END);
  }
}

void ReadEntry(HANDLE input, HANDLE output, uint32_t packedSize, uint32_t* checksum) {
  HostRecord* host = g_run.host;
  // Decompression advances archivePosition, so a retry needs this value to start the same entry
  // again.
  uint32_t position = host->archivePosition;
  for (;;) {
    // The system's own error boxes are allowed only while the host decompresses.
    SetErrorMode(0);
    host->decompress(input, output, packedSize, checksum);
    DWORD reason = GetLastError();
    SetErrorMode(kRunErrorMode);
    SetLastError(reason);  // why the output refused bytes, for the caller's report
    // Only an archive read error leads to the question; any other state returns at once.
    if (host->errorState != kErrorArchiveRead) return;

    bool retry = false;
    if (g_run.messageTable == nullptr) {
      ReportError("Internal Error");
    } else if (ShowMessage(nullptr, Message(kMessageReadError), Message(kMessageQuestionTitle),
                           kStyleRetryQuestion) == kAnswerRetry) {
      host->cancelState = kCancelNone;
      host->errorState = kErrorNone;
      host->archivePosition = position;
      SeekArchive();
      retry = true;
    }
    // The output is rewound whether the user retries or gives up.
    if (output != nullptr) {
      // What was written so far is thrown away: the output starts again from its beginning.
      if (g_run.hostFlags & kHostBytesProgress) {
        LARGE_INTEGER written{};
        if (GetFileSizeEx(output, &written)) host->bytesDone -= static_cast<uint32_t>(written.QuadPart);
      }
      host->fileBytesDone = 0;
      LARGE_INTEGER zero{};
      SetFilePointerEx(output, zero, nullptr, FILE_BEGIN);
    }
    if (!retry) return;
  }
}

bool ExtractAuxEntry(int index, const char* prefix) {
  // Indexes 4..7 map to slots 0..3 of auxPath and packedSize, so index 5 fills auxPath[1].
  char* path = g_run.auxPath[index - 4];
  HANDLE file = INVALID_HANDLE_VALUE;
  if (MakeTemporaryFile(prefix, path, sizeof g_run.auxPath[0])) {
    file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    ReportError("Internal Error");
    return false;
  }
  ReadEntry(static_cast<HANDLE>(g_run.host->archiveHandle), file, g_run.host->packedSize[index - 4], nullptr);
  // Read before CloseHandle can overwrite the last error.
  DWORD reason = GetLastError();
  g_run.host->fileBytesDone = 0;  // an entry of the engine's own, not a file of the installation
  CloseHandle(file);
  if (g_run.host->errorState == kErrorOutputWrite) {
    // A full disk: the entry is not there whole, and the report says where and why.
    g_run.host->errorState = kErrorNone;
    char text[512] = "Internal Error: ";
    AppendText(text, sizeof text, path);
    DeleteFileA(path);
    ReportSystemError(text, reason);
    return false;
  }
  return true;
}

}  // namespace tarn
