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
#include <string>

namespace tarn {

constexpr size_t kDestinationSlot = 256;  // bytes of the value slot: 255 characters and the zero
constexpr uint8_t kDestinationQueryKind = 12;

// The offset of the value slot in `script`, or 0 when its first record is no such slot.
size_t FindDestinationSlot(const uint8_t* script, size_t size);

// Writes `folder` into the slot at `slot` (from FindDestinationSlot); false when it is
// longer than the slot holds (a folder name is never cut).
bool WriteDestination(uint8_t* script, size_t size, size_t slot, const std::string& folder);

// The folder after "/D=" in a command line (everything after it, as it must come last), or
// "" when there is no "/D=".
std::string DestinationSwitch(const std::string& commandLine);

}  // namespace tarn
