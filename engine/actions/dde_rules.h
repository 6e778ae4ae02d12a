// Text rules of the engine's DDE conversations: the program-manager commands it sends,
// the program-group list it builds, and the debugger requests of its own service.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

// Flags of a program-manager command record.
constexpr uint8_t kProgmanCommonGroup = 0x01;    // with the closing on the NT family: ",1)]"
constexpr uint8_t kProgmanAppendClosing = 0x02;  // the command text ends without its closing

// A command is sent from a 1024-byte buffer. The expanded text is cut to this many
// characters so that the closing (",0)]" or ",1)]" at most) and the zero always fit.
constexpr size_t kProgmanCommandSize = 1024;
constexpr size_t kProgmanExpandedLimit = kProgmanCommandSize - 6;

// The command as sent: `expanded` (cut to kProgmanExpandedLimit characters) and, when the
// flags ask for it, ")]" on the 9x family or ",0)]" / ",1)]" on the NT family.
std::string ProgmanCommand(const char* expanded, uint8_t flags, bool isWin9x);

// Appends `name` and CR LF to the CR LF list in `buffer` (zero-terminated, `capacity`
// bytes) unless the list already holds that name (case ignored), the name is empty or
// it does not fit whole. True when appended.
bool AppendGroupName(char* buffer, size_t capacity, const char* name, size_t nameLength);
// Appends every name of `list` (names separated by CR LF, an LF or CR alone counting too)
// with AppendGroupName; at most `length` bytes of `list` are read.
void AppendGroupList(char* buffer, size_t capacity, const char* list, size_t length);

// Stop points of the debugger service.
constexpr int kStopListMax = 255;  // offsets a "B" request may give
// Reads the numbers after "B": decimal, each with optional leading white space and sign,
// up to the first text that is not a number, at most kStopListMax of them. `list` (room
// for kStopListMax + 1) receives them followed by -1. Returns how many were read; 0 means
// the request removes the stop list.
int ParseStopList(const char* numbers, int32_t* list);

// The status answer: "S" while the run waits at a stop point, else a blank ("E" once the
// controller has ended the run), then the current record's offset in decimal.
std::string StopStatus(bool paused, bool controllerEnded, int32_t offset);

}  // namespace tarn
