// The disk prompt's arithmetic and part names, shared by the engine, the setup stub and the
// builder, which must agree on which file holds which part of a split archive.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarn {

// The part of a split archive that holds `position`: 1 for the setup program itself, 2
// for the first further file, ... `diskOffset` is added to the position first (the
// builder stores minus the archive's start in the setup program there). 1 when
// `diskSize` is 0.
uint32_t DiskNumberFor(uint32_t position, uint32_t diskSize, uint32_t diskOffset);

// The archive position where part `disk` (2 or more) starts; 0 for part 1.
uint32_t DiskBaseFor(uint32_t disk, uint32_t diskSize, uint32_t diskOffset);

// The file name of part `disk` for a setup program named `setupName` (a plain name):
// its last three characters become "EXE" for part 1 and "W02", "W03", ... for the others
// ("W100" and on past 99). A name of fewer than three characters keeps its characters and
// gets ".EXE" or ".Wnn" added. False when the name does not fit `capacity`.
bool PartFileName(const char* setupName, uint32_t disk, char* out, size_t capacity);

}  // namespace tarn
