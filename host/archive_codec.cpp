#include "host/archive_codec.h"

#include <windows.h>

#include <zlib.h>

#include <cstring>

#include "engine/ui/prompt_rules.h"
#include "host/crc32.h"
#include "host/setup_format.h"

namespace tarn {
namespace {
HostRecord* g_codecHost = nullptr;
uint32_t g_runningChecksum = 0;
void (*g_chunkHook)(uint32_t) = nullptr;
ScreenUpdateFunction g_screenUpdate = nullptr;
constexpr DWORD kChunk = 64 * 1024;
constexpr DWORD kScreenUpdateMs = 16;  // the display's pace

// A split archive: where its parts are and which is open.
struct ArchiveParts {
  bool split = false;
  uint32_t firstEnd = 0;
  uint32_t diskSize = 0;
  char setupPath[MAX_PATH] = "";
  char directory[MAX_PATH] = "";  // with its final backslash
  uint32_t lastArchivePosition = 0;  // archivePosition when the engine last read
};
ArchiveParts g_parts;
bool (*g_missingPart)(uint32_t logical) = nullptr;

// Opens the part that holds logical position `logical` as the archive and seeks there.
bool OpenPartFor(HostRecord* host, uint32_t logical) {
  if (!g_parts.split) return false;
  char path[MAX_PATH];
  std::memcpy(path, g_parts.setupPath, sizeof path);
  uint32_t base = 0;
  if (logical >= g_parts.firstEnd) {
    uint32_t index = (logical - g_parts.firstEnd) / g_parts.diskSize;  // 0 = the second part
    char name[MAX_PATH];
    const char* setupName = std::strrchr(g_parts.setupPath, '\\');
    setupName = setupName ? setupName + 1 : g_parts.setupPath;
    size_t directoryLength = std::strlen(g_parts.directory);
    if (!PartFileName(setupName, index + 2, name, sizeof name) ||
        directoryLength + std::strlen(name) >= sizeof path) {
      return false;  // a part name that does not fit is no part to open
    }
    std::memcpy(path, g_parts.directory, directoryLength);
    std::memcpy(path + directoryLength, name, std::strlen(name) + 1);
    base = g_parts.firstEnd + index * g_parts.diskSize;
  }
  HANDLE part = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (part == INVALID_HANDLE_VALUE) {
    // Not beside the setup program: whoever runs the setup is asked where it is.
    if (g_missingPart == nullptr) return false;
    uint32_t position = host->archivePosition;
    host->archivePosition = logical;
    bool found = g_missingPart(logical);
    host->archivePosition = position;
    if (!found) return false;
    LARGE_INTEGER to;
    to.QuadPart = logical - host->diskBase;
    return SetFilePointerEx(static_cast<HANDLE>(host->archiveHandle), to, nullptr, FILE_BEGIN) != 0;
  }
  if (host->archiveHandle != nullptr && host->archiveHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(static_cast<HANDLE>(host->archiveHandle));
  }
  host->archiveHandle = part;
  host->diskBase = base;
  LARGE_INTEGER to;
  to.QuadPart = logical - host->diskBase;
  SetFilePointerEx(part, to, nullptr, FILE_BEGIN);
  return true;
}

uint32_t LogicalPosition(HostRecord* host) {
  LARGE_INTEGER zero{}, at{};
  SetFilePointerEx(static_cast<HANDLE>(host->archiveHandle), zero, &at, FILE_CURRENT);
  return host->diskBase + static_cast<uint32_t>(at.QuadPart);
}

bool AtEndOfPart(HANDLE file) {
  LARGE_INTEGER zero{}, at{}, size{};
  return SetFilePointerEx(file, zero, &at, FILE_CURRENT) && GetFileSizeEx(file, &size) && at.QuadPart >= size.QuadPart;
}

// Reads from the archive across the ends of its parts.
bool ReadArchive(HostRecord* host, HANDLE& in, void* buffer, DWORD size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    DWORD got = 0;
    if (!ReadFile(in, out, size, &got, nullptr)) return false;
    out += got;
    size -= got;
    if (size == 0) break;
    if (got == 0 && !OpenPartFor(host, LogicalPosition(host))) return false;
    in = static_cast<HANDLE>(host->archiveHandle);
  }
  return true;
}

bool ReadExactly(HANDLE file, void* buffer, DWORD size) {
  DWORD got = 0;
  return ReadFile(file, buffer, size, &got, nullptr) && got == size;
}
}  // namespace

void SetCodecHostRecord(HostRecord* host) { g_codecHost = host; }

void SetCodecArchiveParts(const char* setupPath, uint32_t firstEnd, uint32_t diskSize, const char* directory) {
  // Paths longer than a path can be leave the archive whole: no part is ever found.
  g_parts.split = diskSize != 0 && std::strlen(setupPath) < sizeof g_parts.setupPath &&
                  std::strlen(directory) < sizeof g_parts.directory;
  if (g_parts.split) {
    std::memcpy(g_parts.setupPath, setupPath, std::strlen(setupPath) + 1);
    std::memcpy(g_parts.directory, directory, std::strlen(directory) + 1);
  }
  g_parts.firstEnd = firstEnd;
  g_parts.diskSize = diskSize;
}
void SetCodecMissingPartHook(bool (*hook)(uint32_t logical)) { g_missingPart = hook; }
void SetCodecChunkHook(void (*hook)(uint32_t written)) { g_chunkHook = hook; }
void SetCodecScreenUpdate(ScreenUpdateFunction update) { g_screenUpdate = update; }

// Where the expanded bytes of one entry go, and what became of them.
struct Expansion {
  HANDLE output = nullptr;     // the output file, or null
  uint8_t* target = nullptr;   // memory when there is no output file, or null: only counted
  uint32_t limit = 0xFFFFFFFF; // more bytes than this means the entry is damaged
  uint32_t crc = 0;
  uint32_t written = 0;
  DWORD writeError = 0;        // the system's reason when the output refused bytes
  bool serveScreen = false;    // the engine runs: its screen follows the entry's chunks
  DWORD lastScreenUpdate = 0;  // tick count of the entry's start or its last screen update
};

// Hands one expanded chunk on. False when it does not fit the limit (the entry is damaged)
// or the output cannot take it (writeError says why).
bool Deliver(HostRecord* host, Expansion& x, const uint8_t* data, DWORD n) {
  if (n > x.limit - x.written) return false;
  x.crc = Crc32Update(x.crc, data, n);
  if (x.output != nullptr) {
    DWORD done = 0;
    if (!WriteFile(x.output, data, n, &done, nullptr) || done != n) {
      x.writeError = GetLastError();
      if (x.writeError == 0) x.writeError = ERROR_DISK_FULL;  // a short write without a reason
      return false;
    }
  } else if (x.target != nullptr) {
    std::memcpy(x.target + x.written, data, n);
  }
  if (host->hostFlags & kHostBytesProgress) host->bytesDone += n;
  if (x.output != nullptr) host->fileBytesDone += n;  // a file's bytes, not a block read into memory
  x.written += n;
  if (g_chunkHook != nullptr) g_chunkHook(x.written);
  // A large entry takes seconds: the progress moves and the engine's windows (its Cancel
  // button among them) are served meanwhile, at the display's pace, which costs nothing
  // that shows against the writing itself.
  if (x.serveScreen && GetTickCount() - x.lastScreenUpdate >= kScreenUpdateMs) {
    g_screenUpdate(0);
    x.lastScreenUpdate = GetTickCount();
  }
  return true;
}

// Memory from the process heap for one expansion, released when it ends.
struct HeapBlock {
  explicit HeapBlock(SIZE_T size) : data(static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size))) {}
  ~HeapBlock() {
    if (data != nullptr) HeapFree(GetProcessHeap(), 0, data);
  }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  uint8_t* data;
};

ExpandResult Expand(HostRecord* host, HANDLE in, uint32_t packedSize, Expansion& x) {
  if (packedSize == 0) return ExpandResult::kDone;
  bool fromArchive = in == static_cast<HANDLE>(host->archiveHandle);
  if (fromArchive && g_parts.split && AtEndOfPart(in)) {
    // The engine sought outside the open part (it then leaves the handle at the end), or
    // the last entry ended exactly at the end of a part: open the part that holds the data.
    uint32_t wanted = host->archivePosition != g_parts.lastArchivePosition ? host->archivePosition : LogicalPosition(host);
    if (OpenPartFor(host, wanted)) in = static_cast<HANDLE>(host->archiveHandle);
  }
  g_parts.lastArchivePosition = host->archivePosition;
  auto read = [&](void* buffer, DWORD size) {
    return fromArchive ? ReadArchive(host, in, buffer, size) : ReadExactly(in, buffer, size);
  };
  uint8_t method = 0;
  if (!read(&method, 1) || (method != kPackStored && method != kPackDeflate)) return ExpandResult::kDamaged;
  // One block for the packed and the expanded bytes, the expanded four times larger.
  HeapBlock block(method == kPackDeflate ? 5 * kChunk : kChunk);
  if (block.data == nullptr) {
    x.writeError = ERROR_NOT_ENOUGH_MEMORY;  // the engine reports it with the system's reason
    return ExpandResult::kWriteFailed;
  }
  uint8_t* buffer = block.data;
  uint8_t* expanded = block.data + kChunk;
  const uInt expandedSize = 4 * kChunk;
  uint32_t remaining = packedSize - 1;
  z_stream z{};
  if (method == kPackDeflate && inflateInit2(&z, -15) != Z_OK) return ExpandResult::kDamaged;
  bool ok = true, ended = method == kPackStored;
  while (ok && remaining > 0 && host->cancelState == kCancelNone) {
    DWORD n = remaining < kChunk ? remaining : kChunk;
    if (!read(buffer, n)) {
      ok = false;
      break;
    }
    remaining -= n;
    if (method == kPackStored) {
      ok = Deliver(host, x, buffer, n);
      continue;
    }
    // Packed bytes after the end of the deflate stream are damage too.
    if (ended) {
      ok = false;
      break;
    }
    z.next_in = buffer;
    z.avail_in = n;
    while (ok && z.avail_in > 0 && !ended) {
      z.next_out = expanded;
      z.avail_out = expandedSize;
      int result = inflate(&z, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) {
        ok = false;
        break;
      }
      DWORD produced = expandedSize - z.avail_out;
      if (produced > 0) ok = Deliver(host, x, expanded, produced);
      ended = result == Z_STREAM_END;
    }
    if (ended && z.avail_in > 0) ok = false;
  }
  if (method == kPackDeflate) inflateEnd(&z);
  if (host->cancelState != kCancelNone) return ExpandResult::kCancelled;
  if (x.writeError != 0) return ExpandResult::kWriteFailed;
  return ok && ended ? ExpandResult::kDone : ExpandResult::kDamaged;
}

ExpandResult ExpandArchiveEntry(uint32_t packedSize, HANDLE output, void* target, uint32_t limit, uint32_t* crc,
                                uint32_t* expandedSize) {
  HostRecord* host = g_codecHost;
  Expansion x;
  x.output = output;
  x.target = static_cast<uint8_t*>(target);
  x.limit = limit;
  x.crc = *crc;
  ExpandResult result = Expand(host, static_cast<HANDLE>(host->archiveHandle), packedSize, x);
  *crc = x.crc;
  *expandedSize = x.written;
  if (result == ExpandResult::kWriteFailed) SetLastError(x.writeError);
  return result;
}

bool SeekArchiveTo(uint32_t logical) {
  HostRecord* host = g_codecHost;
  if (g_parts.split) return OpenPartFor(host, logical);
  LARGE_INTEGER to;
  to.QuadPart = logical;
  return SetFilePointerEx(static_cast<HANDLE>(host->archiveHandle), to, nullptr, FILE_BEGIN) != 0;
}

uint32_t ArchivePosition() { return LogicalPosition(g_codecHost); }

void __stdcall HostDecompress(HostHandle input, HostHandle output, uint32_t packedSize, uint32_t* checksum) {
  HostRecord* host = g_codecHost;
  Expansion x;
  x.output = static_cast<HANDLE>(output);
  if (x.output == nullptr) x.target = static_cast<uint8_t*>(host->readTarget);
  x.serveScreen = g_screenUpdate != nullptr;
  x.lastScreenUpdate = GetTickCount();
  ExpandResult result = Expand(host, static_cast<HANDLE>(input), packedSize, x);
  if (result == ExpandResult::kCancelled) return;  // a cancel stops the expansion
  if (result == ExpandResult::kWriteFailed) {
    // The output is full or refuses bytes: not damaged data, and the engine says why.
    host->errorState = kErrorOutputWrite;
    SetLastError(x.writeError);
    return;
  }
  if (result != ExpandResult::kDone) {
    host->errorState = kErrorArchiveRead;
    return;
  }
  if (checksum != nullptr) {
    // Data that does not match the checksum the script expects is damaged: it is reported
    // like a read error, so that the engine never puts it in place.
    if (*checksum != 0 && *checksum != x.crc) host->errorState = kErrorArchiveRead;
    *checksum = x.crc;
  }
}

uint32_t __stdcall HostChecksum(const void* data, uint32_t length) {
  if (data == nullptr) {
    g_runningChecksum = 0;
  } else {
    g_runningChecksum = Crc32Update(g_runningChecksum, data, length);
  }
  return g_runningChecksum;
}

}  // namespace tarn
