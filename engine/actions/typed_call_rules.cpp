/*
 * Pure rules of the typed call, with no state kept between calls. ParseArgDescription splits a
 * description into lines and gives each one its size from ArgSize, its offset in the structure
 * area and its argument number. ParseArgNumber turns an argument text into 32 bits,
 * WidenTypedNumber extends the 16-bit kinds before they are passed, and FormatTypedNumber turns a
 * value read back into text.
 */
#include "engine/actions/typed_call_rules.h"

#include <cstdio>

#include "engine/actions/param_fields.h"

namespace tarn {
namespace {

bool IsUnsignedKind(uint8_t code) { return code == '1' || code == '3' || code == '6' || code == '8'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '5'-'8' name the same numbers as '0'-'3', by address.
uint8_t NumberKind(uint8_t kind) { return kind >= '5' && kind <= '8' ? static_cast<uint8_t>(kind - 5) : kind; }

}  // namespace

// Type '4' (a text address) and the by-address kinds '5'-'8' take 4 bytes each. An unknown code
// takes 0 bytes, so it moves no later position.
uint32_t ArgSize(uint8_t typeCode, uint32_t bufferLength) {
  switch (typeCode) {
    case '0':
    case '1':
      return 2;
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
      return 4;
    case '9':
      return bufferLength;
    default:
      return 0;
  }
}

ArgLayout ParseArgDescription(const char* description, ArgLine* lines, int capacity) {
  ArgLayout layout;
  const char* p = description;
  while (*p != '\0') {
    const char* end = p;
    while (*end != '\0' && *end != '\r') ++end;
    size_t length = static_cast<size_t>(end - p);
    if (length > 0) {
      ArgLine line;
      uint8_t type = static_cast<uint8_t>(p[0]);
      line.typeCode = type & kTypeCodeMask;
      line.startsStructure = (type & kTypeStartsStructure) != 0;
      line.continuesStructure = (type & kTypeContinuesStructure) != 0;
      line.source = length > 1 ? p[1] : 0;
      size_t textStart = 2;
      uint32_t bufferLength = 0;
      if (line.typeCode == '9') {
        // Example: bytes 'A' (65) and '?' (63) give 65 + 63 - 64 = 64 bytes. A line of three bytes
        // or fewer, or a sum at or below 64, gives length 0.
        int total = length > 3 ? static_cast<uint8_t>(p[2]) + static_cast<uint8_t>(p[3]) - 64 : 0;
        bufferLength = total > 0 ? static_cast<uint32_t>(total) : 0;
        textStart = 4;
      }
      line.text = p + (length > textStart ? textStart : length);
      line.textLength = length > textStart ? length - textStart : 0;
      line.size = ArgSize(line.typeCode, bufferLength);
      line.position = layout.areaSize;
      // Members that continue a structure share the argument of its first line. Positions still
      // advance for every line.
      if (!line.continuesStructure) line.argument = layout.argumentCount++;
      layout.areaSize += line.size;
      // Lines past the capacity are counted but not stored, so the caller can compare lineCount
      // with its capacity and refuse.
      if (layout.lineCount < capacity) lines[layout.lineCount] = line;
      ++layout.lineCount;
    }
    p = end;
    // Only CR ends a line; an LF with no CR before it stays part of the line's text.
    if (*p == '\r') {
      ++p;
      while (*p == '\n') ++p;
    }
  }
  return layout;
}

uint32_t ParseArgNumber(const char* text, uint8_t typeCode) {
  uint8_t code = typeCode & kTypeCodeMask;
  // Only a lower-case 'x' marks hexadecimal. Digits run to the first non-hex character, and a
  // longer number keeps its low 32 bits: 0x1FFFFFFFF gives 0xFFFFFFFF.
  if (text[0] == '0' && text[1] == 'x') {
    uint32_t value = 0;
    for (const char* p = text + 2; HexDigit(*p) >= 0; ++p) value = value * 16u + static_cast<uint32_t>(HexDigit(*p));
    return value;
  }
  if (IsUnsignedKind(code)) {
    uint32_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
    return value;
  }
  return static_cast<uint32_t>(ParamNumber(text));
}

bool FormatTypedNumber(char* out, size_t capacity, uint32_t value, uint8_t kind) {
  switch (NumberKind(kind)) {
    case '0':
      std::snprintf(out, capacity, "%d", static_cast<int16_t>(value));
      return true;
    case '1':
      std::snprintf(out, capacity, "%d", static_cast<uint16_t>(value));
      return true;
    case '2':
      std::snprintf(out, capacity, "%ld", static_cast<long>(static_cast<int32_t>(value)));
      return true;
    case '3':
      std::snprintf(out, capacity, "%lu", static_cast<unsigned long>(value));
      return true;
    default:
      return false;
  }
}

uint32_t WidenTypedNumber(uint32_t value, uint8_t kind) {
  switch (NumberKind(kind)) {
    case '0':
      // Example: kind '0' widens 0x8000 to 0xFFFF8000, while kind '1' keeps 0x8000.
      // FormatTypedNumber likewise writes 0xFFFF as -1 under '0' and as 65535 under '1'.
      return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
    case '1':
      return value & 0xFFFFu;
    default:
      return value;
  }
}

}  // namespace tarn
