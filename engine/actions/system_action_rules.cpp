/*
 * Computes, from its arguments alone and without calling the system, the options for the DirectX
 * setup library, the ".FOT" resource name for a ".TTF" font, and the NUL-ended form of an
 * attribute list.
 */
#include "engine/actions/system_action_rules.h"

#include <cstring>

#include "engine/actions/param_fields.h"

namespace tarn {

int32_t DirectXOptions(int32_t options, const char* explicitOptions) {
  if (explicitOptions[0] != '\0' && explicitOptions[0] != '0') return ParamNumber(explicitOptions);
  // Example: options 0x41 with explicit text "" become 0x201. An explicit "0" takes this path too,
  // so it never replaces the options.
  if (options & 0x40) options = (options & ~0x40) | 0x200;
  return options;
}

bool DirectXOptionsAskForWork(int32_t options) { return (static_cast<uint32_t>(options) & 0x3FFFFF7Fu) != 0; }

bool FontResourceName(const char* trueTypeName, char* out, size_t capacity) {
  size_t length = std::strlen(trueTypeName);
  if (length <= 4 || length + 1 > capacity) return false;
  const char* extension = trueTypeName + length - 4;
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  if (extension[0] != '.' || upper(extension[1]) != 'T' || upper(extension[2]) != 'T' || upper(extension[3]) != 'F') {
    return false;
  }
  std::memcpy(out, trueTypeName, length - 4);
  std::memcpy(out + length - 4, ".FOT", 5);
  return true;
}

size_t MakeNulList(char* list, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (list[i] == '\x7f') list[i] = '\0';
  }
  // For "a", 0x7F, "b", 0x7F with length 4, the list becomes a NUL b NUL NUL NUL and 6 is
  // returned. The added zero also ends a last item that had no 0x7F.
  list[length] = '\0';
  list[length + 1] = '\0';
  return length + 2;
}

}  // namespace tarn
