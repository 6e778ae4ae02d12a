/*
 * Decides, without touching the file system, which install-file records the extraction mode lists
 * and how each becomes an entry, and whether an entry's name stays a plain file name. It also
 * parses list-file lines, matches them to entries by date, time, size and checksum, and builds the
 * file list's text and the output paths.
 */
#include "engine/entry/extraction_rules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/script/script_format.h"
#include "engine/script/text.h"

namespace tarn {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digits after optional blanks, up to the first other character; a value
// beyond 32 bits stays at the largest one (it then matches no entry's checksum by accident).
uint32_t ReadHex(const char* p) {
  while (IsBlank(*p)) ++p;
  uint64_t value = 0;
  // Each digit shifts the value one hex place: "1A" gives 1*16+10 = 26. A ninth significant digit,
  // as in "100000000", passes 0xFFFFFFFF and returns at once.
  for (int d; (d = HexDigit(*p)) >= 0; ++p) {
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

bool IsListedRecord(const InstallRecord& record, bool downloadMode) {
  if (record.opcode != OP_INSTALL_FILE) return false;
  if (record.flags & kNoLog) return false;
  if (record.transformArg[0] != '\0') return false;
  // Data taken from elsewhere at install time is not in the archive.
  if (record.flags & kExternalSource) return false;
  if (downloadMode && !(record.flags2 & kLocalData)) return false;
  return true;
}

ExtractEntry EntryFromRecord(const InstallRecord& record) {
  ExtractEntry e;
  // A refused name still gets an entry, so that it can be listed and reported when chosen;
  // nameRefused keeps it from ever being written.
  e.nameRefused = !PlainFileName(record.destination, e.name, sizeof e.name);
  if (e.nameRefused) CopyText(e.name, sizeof e.name, record.destination);  // shown, never used
  e.start = record.dataStart;
  e.packedSize = record.dataEnd - record.dataStart;
  e.fileSize = record.fileSize;
  e.checksum = record.dataChecksum;
  e.date = record.fileDate;
  e.time = record.fileTime;
  e.flags = record.flags;
  return e;
}

bool PlainFileName(const char* destination, char* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = '\0';
  const char* name = FilePart(destination);
  const char* slash = FindLastChar(name, '/');
  // A '/' left after FilePart is cut as well, so "sub/a.txt" yields "a.txt".
  if (slash != nullptr) name = slash + 1;
  size_t length = std::strlen(name);
  // A name of capacity characters or more is refused rather than shortened.
  if (length == 0 || length >= capacity) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || FindChar(name, ':') != nullptr) return false;
  CopyText(out, capacity, name);
  return true;
}

bool ParseListLine(const char* line, ListLine* out) {
  *out = ListLine{};
  const char* bars[4];
  const char* p = line;
  for (int i = 0; i < 4; ++i) {
    p = FindChar(p, '|');
    if (p == nullptr) return false;
    bars[i] = p++;
  }
  // The name is everything before the first '|', so it may hold blanks but no '|':
  // "a.txt|1|2|3|ff" gives name "a.txt", date 1, time 2, size 3, checksum 255.
  size_t nameLength = static_cast<size_t>(bars[0] - line);
  if (nameLength == 0 || nameLength >= sizeof out->name) return false;
  std::memcpy(out->name, line, nameLength);
  out->name[nameLength] = '\0';
  out->date = static_cast<uint16_t>(std::strtol(bars[0] + 1, nullptr, 10));
  out->time = static_cast<uint16_t>(std::strtol(bars[1] + 1, nullptr, 10));
  out->size = static_cast<uint32_t>(std::strtol(bars[2] + 1, nullptr, 10));
  out->checksum = ReadHex(bars[3] + 1);
  return true;
}

int FindListedEntry(const ExtractEntry* entries, int count, const ListLine& line) {
  for (int i = 0; i < count; ++i) {
    const ExtractEntry& e = entries[i];
    // The line's name plays no part in the match, and of two equal entries only the first is ever
    // found.
    if (e.date == line.date && e.time == line.time && e.fileSize == line.size && e.checksum == line.checksum) return i;
  }
  return -1;
}

void FormatFileListLine(const ExtractEntry& e, char* out, size_t capacity) {
  // DOS date: day in bits 0-4, month in bits 5-8, years since 1980 in bits 9-15, printed as the
  // last two digits. The time's seconds field (bits 0-4) is not shown.
  int month = (e.date >> 5) & 0x0F, day = e.date & 0x1F, year = ((e.date >> 9) + 1980) % 100;
  int hour = e.time >> 11, minute = (e.time >> 5) & 0x3F;
  std::snprintf(out, capacity, "%s\t%02d/%02d/%02d\t   %02d:%02d\t%lu", e.name, month, day, year, hour, minute,
                static_cast<unsigned long>(e.fileSize));
}

void TargetDirectory(const char* argument, char* out, size_t capacity) {
  while (IsBlank(*argument)) ++argument;
  size_t length = std::strlen(argument);
  while (length > 0 && (IsBlank(argument[length - 1]) || argument[length - 1] == '\r' || argument[length - 1] == '\n')) {
    --length;
  }
  // Trailing CR and LF are trimmed too, and quotes go only when they close both ends, so a quoted
  // C:\out ending in a line break gives C:\out while a lone quote stays.
  if (length >= 2 && argument[0] == '"' && argument[length - 1] == '"') {
    ++argument;
    length -= 2;
  }
  if (capacity == 0) return;
  if (length >= capacity) length = 0;  // a directory that does not fit is no directory
  std::memcpy(out, argument, length);
  out[length] = '\0';
}

bool JoinTargetPath(const char* target, const char* name, char* out, size_t capacity) {
  size_t t = std::strlen(target), n = std::strlen(name);
  const char* last = LastChar(target);
  // A '\' is added only when target does not already end in one: "C:\out" and "a.txt" give
  // "C:\out\a.txt", 12 characters, so capacity must be at least 13.
  bool separator = last == nullptr || *last != '\\';
  size_t total = t + (separator ? 1 : 0) + n;
  if (total >= capacity) return false;
  std::memcpy(out, target, t);
  if (separator) out[t++] = '\\';
  std::memcpy(out + t, name, n);
  out[t + n] = '\0';
  return true;
}

}  // namespace tarn
