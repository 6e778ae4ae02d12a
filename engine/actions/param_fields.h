// The parameter text handed to a called function: fields separated by the byte 0x7F,
// read one after the other. Numeric fields are decimal numbers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr char kFieldSeparator = '\x7f';

// Copies the field at `source` (up to the next 0x7F or the end of the text) into
// `destination`, at most capacity - 1 characters (the rest of a longer field is passed
// over), and terminates it; capacity 0 writes nothing. Returns the position after the
// 0x7F, or the position of the terminating zero when the text has ended, so reading past
// the last field gives empty fields.
const char* ReadParamField(char* destination, size_t capacity, const char* source);

// A field read as a decimal number: leading white space, an optional sign, then digits up
// to the first other character. A text without digits (an empty one too) is 0. Values
// beyond 32 bits wrap around.
int32_t ParamNumber(const char* text);

// Reads the next field as a decimal number; returns the position after it.
const char* ReadParamNumber(int32_t* value, const char* source);

}  // namespace tarn
