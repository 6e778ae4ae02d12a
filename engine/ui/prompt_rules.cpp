/*
 * Maps archive positions to the parts of a split archive and builds each part's file name. The
 * arithmetic is plain unsigned and wraps, so every user of these rules gets the same answers.
 */
#include "engine/ui/prompt_rules.h"

#include <cstring>

namespace tarn {

uint32_t DiskNumberFor(uint32_t position, uint32_t diskSize, uint32_t diskOffset) {
  // Without a disk size the archive is not split, so every position lies in part 1.
  if (diskSize == 0) return 1;
  // With diskSize 1000 and diskOffset 0, position 2500 gives 2500 / 1000 + 1 = 3.
  return (position + diskOffset) / diskSize + 1;  // modulo 2^32, as stored
}

uint32_t DiskBaseFor(uint32_t disk, uint32_t diskSize, uint32_t diskOffset) {
  // Parts 0 and 1 both start at position 0.
  if (disk < 2) return 0;
  // This is the inverse of DiskNumberFor: with diskSize 1000 and offset 0, part 3 starts at 2 *
  // 1000 = 2000.
  return (disk - 1) * diskSize - diskOffset;
}

bool PartFileName(const char* setupName, uint32_t disk, char* out, size_t capacity) {
  // "EXE" for the first part, else "W" and the number with at least two digits.
  char suffix[16] = "EXE";
  if (disk > 1) {
    char digits[10];
    size_t n = 0;
    // Digits are collected least significant first, going on while digits remain or fewer than two
    // have been taken. Disk 7 gives '7' and then '0', read back as "07"; disk 123 gives three
    // digits.
    for (uint32_t d = disk; d != 0 || n < 2; d /= 10) digits[n++] = static_cast<char>('0' + d % 10);
    suffix[0] = 'W';
    for (size_t i = 0; i < n; ++i) suffix[1 + i] = digits[n - 1 - i];
    suffix[1 + n] = '\0';
  }
  size_t length = std::strlen(setupName);
  // The last three characters are dropped when the name has three. For example "SETUP.EXE" for
  // part 2 keeps "SETUP." and becomes "SETUP.W02", while "AB" becomes "AB.W02".
  size_t keep = length >= 3 ? length - 3 : length;
  const char* dot = length >= 3 ? "" : ".";
  size_t total = keep + std::strlen(dot) + std::strlen(suffix);
  // The terminating NUL needs room too, so a total equal to capacity fails.
  if (total >= capacity) return false;
  std::memcpy(out, setupName, keep);
  std::memcpy(out + keep, dot, std::strlen(dot));
  std::memcpy(out + keep + std::strlen(dot), suffix, std::strlen(suffix) + 1);
  return true;
}

}  // namespace tarn
