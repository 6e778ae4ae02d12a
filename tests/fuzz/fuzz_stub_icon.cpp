// The builder's icon replacement over an arbitrary stub image and .ico file: the first
// two bytes say where the stub ends and the icon begins.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/stub_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t split = 2 + ((data[0] | (data[1] << 8)) % (size - 1));
  std::vector<uint8_t> stub(data + 2, data + split), ico(data + split, data + size);
  tarn::ReplaceStubIcon(&stub, ico);
  return 0;
}
