// The builder's check of the stub and engine files over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "builder/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::CheckPeKind(data, size, (size & 1) != 0);
  return 0;
}
