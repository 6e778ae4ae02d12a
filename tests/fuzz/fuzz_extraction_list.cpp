// The extraction mode's outside texts: list-file lines (from the administrator's file) and
// destination names (from the archive's script), split at the first 0x7F.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/entry/extraction_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t separator = input.find('\x7f');
  // Like the engine's texts, each part ends at its first zero byte; with no 0x7F the whole input
  // is the line and the destination is empty.
  std::string line = input.substr(0, separator).c_str();
  std::string destination = separator == std::string::npos ? "" : input.substr(separator + 1).c_str();

  tarn::ListLine parsed;
  if (tarn::ParseListLine(line.c_str(), &parsed)) {
    size_t length = std::strlen(parsed.name);
    // A parsed name must be non-empty, leave room for its terminator and be the opening characters
    // of the line itself.
    if (length == 0 || length >= sizeof parsed.name || line.compare(0, length, parsed.name) != 0) __builtin_trap();
  }

  char name[tarn::kExtractNameSize];
  if (tarn::PlainFileName(destination.c_str(), name, sizeof name)) {
    if (std::strchr(name, '\\') || std::strchr(name, '/') || std::strchr(name, ':') || name[0] == '\0' ||
        std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0) {
      __builtin_trap();
    }
    char path[64];
    // Only a successful join is checked: the name must stay under the folder, so the result starts
    // with "C:\OUT\".
    if (tarn::JoinTargetPath("C:\\OUT", name, path, sizeof path) && std::strncmp(path, "C:\\OUT\\", 7) != 0) {
      __builtin_trap();
    }
  }
  tarn::ExtractEntry entry;
  std::memcpy(entry.name, name, sizeof name);
  // The last byte is forced to zero so that the formatter reads a terminated name.
  entry.name[sizeof entry.name - 1] = '\0';
  char out[400];
  tarn::FormatFileListLine(entry, out, sizeof out);
  return 0;
}
