// The decisions behind the system checks and queries: condition codes, search options,
// cluster-size classes and the free-space table. Pure logic: no Windows header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

// A condition code: which of the conditions 0 to 39, and whether the check answers the
// condition itself (sense set) or its negation.
struct ConditionCode {
  int condition;
  bool sense;
};
ConditionCode DecodeConditionCode(int32_t code);

// What the system is like, as far as the conditions ask. `haveDisplay` false: no device
// context could be had, and every screen and colour condition fails.
struct SystemFacts {
  bool isWinNT = false, isWin9x = false, isWin98 = false, isWinMe = false, isWin2000 = false, isShell4 = false;
  bool haveDisplay = false;
  int colourBits = 0;  // colour planes x bits per pixel
  int width = 0, height = 0;
  uint64_t memoryBytes = 0;
  unsigned waveDevices = 0, midiDevices = 0;
  bool administrator = false;
};
// Whether condition `condition` (0 to 39) holds; numbers outside that range never do.
bool ConditionHolds(int condition, const SystemFacts& facts);
// The condition whose answer needs the administrator check (it may load a library).
constexpr int kConditionAdministrator = 31;

// The options of the drive search.
struct SearchOptionBits {
  bool collectAll;      // every match, CR LF separated
  bool directories;     // the directories of the matches instead of the matched paths
  int depthLimit;       // 0 = none
  bool treeOnly;        // search only the tree given in the file name
  bool fixedDrives;     // search fixed drives
  bool networkDrives;   // search network drives
};
SearchOptionBits DecodeSearchOptions(int32_t options);

// Class 1 to 7 of a drive whose clusters hold `bytesPerCluster` bytes (0 = unknown: 1).
int ClusterClassOfSize(uint64_t bytesPerCluster);

// The drive (0 = A to 25 = Z) that a path value names by its leading "X:", upper case
// taken for lower; -1 when the value does not begin with an ASCII letter and ":".
int DriveOfValue(const char* value);

// Questions the space table asks of its caller.
struct SpaceTableContext {
  // The value of the variable `name`.
  std::string (*variable)(void* context, const std::string& name);
  // The cluster class (1 to 7) of drive 0 to 25.
  int (*clusterClass)(void* context, int drive);
  void* context;
};

struct SpaceNeeds {
  uint64_t needKb[26] = {};
  uint64_t installedBytes = 0;  // the first number of every counted item
};

// Reads the free-space table (see the .cpp for its form) and adds up, for every item it
// counts, the kilobytes its drive needs by that drive's cluster class. Items whose index
// names no drive variable, and variables that name no drive (nor does WIN), add nothing.
SpaceNeeds ComputeSpaceNeeds(const char* table, const SpaceTableContext& context);

// The shortage message: `format` (a script's text) with its first number conversion
// (%d, %i, %u, %ld, %li, %lu) replaced by `missingKb` and its first %c by the drive
// letter; "%%" gives "%"; every other character is copied. Cut at capacity - 1.
void FormatShortage(char* out, size_t capacity, const char* format, uint64_t missingKb, char driveLetter);

}  // namespace tarn
