// "/D=<folder>" on setup.exe's command line, as authors and administrators know it from
// other installers: the folder becomes the value of the variable the script names with
// "destination-variable". The builder makes the first record of such a script a system
// query of the kind that hands its argument back (kind 12, a path with its drive letter
// resolved) into that variable, with the default folder as the argument in a slot of fixed
// size: the value, its zero, then filler records up to kDestinationSlot bytes. The setup
// stub writes the folder of "/D=" into the slot before the run; nothing moves.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr size_t kDestinationSlot = 256;  // bytes of the value slot: 255 characters and the zero
constexpr uint8_t kDestinationQueryKind = 12;

// The offset of the value slot in `script`, or 0 when its first record is no such slot.
size_t FindDestinationSlot(const uint8_t* script, size_t size);

// Writes the `length` characters of `folder` into the slot at `slot` (from
// FindDestinationSlot); false when they are longer than the slot holds (a folder name is
// never cut) or hold a zero.
bool WriteDestination(uint8_t* script, size_t size, size_t slot, const char* folder, size_t length);

// A piece of the command line: the folder of "/D=".
struct FolderSpan {
  const char* text = nullptr;
  size_t length = 0;
};

// The folder after "/D=" in a zero-ended command line (everything after it, as it must
// come last, without its quotes and trailing blanks), or an empty span when there is no
// "/D=".
FolderSpan DestinationSwitch(const char* commandLine);

}  // namespace tarn
