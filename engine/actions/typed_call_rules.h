// The rules of the typed call that need no memory of the run: the argument description
// read line by line, the places of the lines in the structure area, the conversion of
// argument texts to numbers and of results to texts.
//
// Argument description: one line per argument or structure member, lines separated by CR
// (LF bytes after a CR are passed over). Byte 0 is the type byte (low six bits the type
// code '0'-'9'; 0x40 starts a structure, 0x80 continues the one before), byte 1 the
// source ('0' variable, '1' literal text, '2' zero, '3' host window). A type '9' line has
// its buffer length in bytes 2 and 3 (byte 2 + byte 3 - 64); the rest of the line is its
// text.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr int kTypedMaxArguments = 12;
constexpr size_t kStructureAreaOffset = 30720;  // in the parameter buffer
constexpr size_t kTypedValueSlot = 256;
constexpr size_t kTypedNumberCell = 4;

constexpr uint8_t kTypeCodeMask = 0x3F;
constexpr uint8_t kTypeStartsStructure = 0x40;
constexpr uint8_t kTypeContinuesStructure = 0x80;

enum ArgSource : char { kSourceVariable = '0', kSourceLiteral = '1', kSourceZero = '2', kSourceWindow = '3' };

struct ArgLine {
  uint8_t typeCode = 0;  // '0'..'9', or anything else (contributes nothing useful)
  bool startsStructure = false;
  bool continuesStructure = false;
  char source = 0;
  const char* text = nullptr;  // not terminated: textLength bytes
  size_t textLength = 0;
  uint32_t size = 0;      // bytes the line takes in the structure area
  uint32_t position = 0;  // its offset in the structure area
  int argument = -1;      // the argument it gives (0 = the first), or -1
};

struct ArgLayout {
  int lineCount = 0;      // lines in the description (may exceed the capacity given)
  int argumentCount = 0;  // lines without the continuation bit
  uint32_t areaSize = 0;  // bytes of the structure area the lines take
};

// Reads the lines of `description` into `lines` (at most `capacity` of them) with their
// positions and argument numbers. Empty lines are passed over.
ArgLayout ParseArgDescription(const char* description, ArgLine* lines, int capacity);

// Bytes a line of `typeCode` takes in the structure area ('9': `bufferLength`).
uint32_t ArgSize(uint8_t typeCode, uint32_t bufferLength);

// Converts an argument text: "0x" and hexadecimal digits in either case; for the
// unsigned type codes '1', '3', '6', '8' the leading decimal digits; for every other code
// a decimal number with leading white space and a sign. Only the low six bits of
// `typeCode` count.
uint32_t ParseArgNumber(const char* text, uint8_t typeCode);

// Writes `value` as the number kind of `kind` ('0' signed 16-bit, '1' unsigned 16-bit,
// '2' signed 32-bit, '3' unsigned 32-bit, and '5'-'8' as '0'-'3'). False for another kind.
bool FormatTypedNumber(char* out, size_t capacity, uint32_t value, uint8_t kind);

// A number of the kind as the function receives it in 32 bits: 16-bit kinds widened by
// their sign.
uint32_t WidenTypedNumber(uint32_t value, uint8_t kind);

}  // namespace tarn
