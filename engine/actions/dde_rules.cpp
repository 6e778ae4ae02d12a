/*
 * Builds the texts of the engine's DDE traffic: a program-manager command with its closing, a CR
 * LF list of group names without repeats, the stop list parsed from a debugger request, and the
 * status answer. Each function works only on the buffers and values passed to it.
 */
#include "engine/actions/dde_rules.h"

#include <cstdio>
#include <cstring>

namespace tarn {
namespace {

// Only ASCII letters fold, so names that differ in the case of other characters count as
// different.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// Example: "abc" with kProgmanAppendClosing and kProgmanCommonGroup on the NT family gives
// "abc,1)]"; on the 9x family it gives "abc)]".
std::string ProgmanCommand(const char* expanded, uint8_t flags, bool isWin9x) {
  std::string command(expanded, strnlen(expanded, kProgmanExpandedLimit));
  if (flags & kProgmanAppendClosing) {
    if (isWin9x) {
      command += ")]";
    } else {
      command += (flags & kProgmanCommonGroup) ? ",1)]" : ",0)]";
    }
  }
  return command;
}

bool AppendGroupName(char* buffer, size_t capacity, const char* name, size_t nameLength) {
  if (nameLength == 0 || capacity == 0) return false;
  // If no zero comes before the last byte, the text is treated as capacity - 1 bytes long.
  size_t used = strnlen(buffer, capacity - 1);
  // Already listed? The list is names each followed by CR LF.
  const char* line = buffer;
  const char* end = buffer + used;
  while (line < end) {
    const char* lineEnd = line;
    while (lineEnd < end && *lineEnd != '\r') ++lineEnd;
    if (static_cast<size_t>(lineEnd - line) == nameLength && SameName(line, name, nameLength)) return false;
    // Steps over two bytes because every entry ends in CR LF, as written below.
    line = lineEnd + 2;
  }
  // The name, CR LF and the zero must all fit: with capacity 10 and 3 bytes used, a 5-character
  // name needs 11 bytes and is refused.
  if (used + nameLength + 2 + 1 > capacity) return false;
  std::memcpy(buffer + used, name, nameLength);
  // Three bytes, so the zero terminator is written along with the CR LF.
  std::memcpy(buffer + used + nameLength, "\r\n", 3);
  return true;
}

void AppendGroupList(char* buffer, size_t capacity, const char* list, size_t length) {
  size_t i = 0;
  while (i < length && list[i] != '\0') {
    size_t start = i;
    while (i < length && list[i] != '\0' && list[i] != '\r' && list[i] != '\n') ++i;
    AppendGroupName(buffer, capacity, list + start, i - start);
    while (i < length && (list[i] == '\r' || list[i] == '\n')) ++i;
  }
}

int ParseStopList(const char* numbers, int32_t* list) {
  int count = 0;
  const char* p = numbers;
  while (count < kStopListMax) {
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') break;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      // Digits stop accumulating once the value passes INT32_MAX, so a long run of digits cannot
      // overflow the 64-bit value.
      if (value <= INT32_MAX) value = value * 10 + (*p - '0');
    }
    // Example: "-99999999999" becomes INT32_MIN and "99999999999" becomes INT32_MAX.
    if (value > INT32_MAX) value = negative ? static_cast<int64_t>(INT32_MAX) + 1 : INT32_MAX;
    list[count++] = static_cast<int32_t>(negative ? -value : value);
  }
  // With kStopListMax numbers read, this terminator lands in the extra slot that the list must
  // provide.
  list[count] = -1;
  return count;
}

std::string StopStatus(bool paused, bool controllerEnded, int32_t offset) {
  char text[16];
  // Example: paused at offset 120 gives "S120"; once the controller has ended the run, "E" wins
  // over "S".
  char first = controllerEnded ? 'E' : paused ? 'S' : ' ';
  std::snprintf(text, sizeof text, "%c%ld", first, static_cast<long>(offset));
  return text;
}

}  // namespace tarn
