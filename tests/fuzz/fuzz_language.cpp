// Compiles any byte string as a builder script: it must end, with a setup or an error
// that names a line, and never crash or loop. Payload files are a few fixed bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "builder/script_language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source(reinterpret_cast<const char*>(data), size);
  auto load = [](const std::string& path, tarn::PayloadFile* file) {
    if (path.empty() || path[0] == '!') return false;  // a payload that cannot be read
    file->data.assign(path.begin(), path.end());
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bmp") == 0) {
      // A small bitmap: file header, info header, one 24-bit pixel row.
      file->data = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                    0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0};
    }
    return true;
  };
  tarn::CompiledSetup setup;
  tarn::BuildError error;
  if (!tarn::CompileSetup(source, "fuzz.tsc", load, &setup, &error)) {
    if (error.line < 1 || error.message.empty()) std::abort();  // every error names its line
    return 0;
  }
  tarn::DumpScript(setup.script);
  return 0;
}
