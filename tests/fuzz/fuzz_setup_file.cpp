// Reads any byte string as a setup file, the way the builder's dump and the stub's first
// checks do: the image end, the record, the file's length and the packed script.
#include <cstdint>
#include <vector>

#include "builder/setup_file.h"
#include "host/setup_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  uint32_t imageEnd = tarn::PeImageEnd(file.data(), file.size());
  tarn::SetupFileLengthSound(file.data(), file.size(), imageEnd, file.size());
  tarn::SetupFileLengthSound(file.data(), file.size(), size / 2, size);
  std::vector<uint8_t> script;
  tarn::ExtractScript(file, &script);
  tarn::SplitSetup(file, 64);
  return 0;
}
