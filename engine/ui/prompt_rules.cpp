#include "engine/ui/prompt_rules.h"

#include <cstdio>
#include <cstring>

namespace tarn {

uint32_t DiskNumberFor(uint32_t position, uint32_t diskSize, uint32_t diskOffset) {
  if (diskSize == 0) return 1;
  return (position + diskOffset) / diskSize + 1;  // modulo 2^32, as stored
}

uint32_t DiskBaseFor(uint32_t disk, uint32_t diskSize, uint32_t diskOffset) {
  if (disk < 2) return 0;
  return (disk - 1) * diskSize - diskOffset;
}

bool PartFileName(const char* setupName, uint32_t disk, char* out, size_t capacity) {
  char suffix[16];
  if (disk <= 1) {
    std::snprintf(suffix, sizeof suffix, "EXE");
  } else {
    std::snprintf(suffix, sizeof suffix, "W%02u", static_cast<unsigned>(disk));
  }
  size_t length = std::strlen(setupName);
  size_t keep = length >= 3 ? length - 3 : length;
  const char* dot = length >= 3 ? "" : ".";
  size_t total = keep + std::strlen(dot) + std::strlen(suffix);
  if (total >= capacity) return false;
  std::memcpy(out, setupName, keep);
  std::snprintf(out + keep, capacity - keep, "%s%s", dot, suffix);
  return true;
}

}  // namespace tarn
