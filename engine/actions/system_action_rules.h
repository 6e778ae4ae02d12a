// Decisions of the system actions that need no system: the DirectX options, the font
// resource file name of early Windows NT, and ODBC attribute lists.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarn {

// The options handed to the DirectX setup library: `options` with its bit 0x40 moved to
// 0x200, unless `explicitOptions` is not empty and does not begin with "0", in which case
// that number is used as it is.
int32_t DirectXOptions(int32_t options, const char* explicitOptions);
// Whether the options ask the setup library for anything: a bit outside 0x80 and the two
// top bits.
bool DirectXOptionsAskForWork(int32_t options);

// For a name longer than 4 characters ending in ".TTF" (any case): writes the same name
// with ".FOT" in place of the extension into `out` and returns true. Otherwise false.
bool FontResourceName(const char* trueTypeName, char* out, size_t capacity);

// Turns an expanded list of items each ended by 0x7F into the system's form, items ended
// by NUL and the list by one more NUL. `list` holds `length` characters and has room for
// at least length + 2 bytes. Returns the total length including both final zeros.
size_t MakeNulList(char* list, size_t length);

}  // namespace tarn
