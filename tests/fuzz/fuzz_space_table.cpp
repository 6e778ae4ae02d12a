// Reads any byte string as a free-space table, and as the shortage message's format.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/actions/system_check_rules.h"

namespace {
std::string Variable(void*, const std::string& name) {
  if (name == "WIN") return "C:\\WINDOWS";
  return name.size() % 3 == 0 ? "d:\\x" : name;
}
int ClassOf(void*, int drive) {
  if (drive < 0 || drive > 25) __builtin_trap();
  return drive % 9;  // also classes outside 1 to 7
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  tarn::ComputeSpaceNeeds(text.c_str(), tarn::SpaceTableContext{&Variable, &ClassOf, nullptr});
  char out[40];
  tarn::FormatShortage(out, sizeof out, text.c_str(), 4294967296ull, 'Z');
  if (std::strlen(out) >= sizeof out) __builtin_trap();
  return 0;
}
