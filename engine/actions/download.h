#pragma once
#include <cstdint>

namespace tarn {

// Fetches `source` into `localPath` through the setup's download library (loaded on first
// use), or, with a null `localPath`, sends a request whose answer text (up to 2047
// characters) goes to `answer` when given. `expected` greater than 0 is the length the
// file must reach; -1 and -3 mean that a failure is not offered for retry; values 7 to 9
// go to the library as they are. For a file: 0 when done, 2 when it failed and the user
// did not retry (INSTALL_RESULT then holds the message). For a request: the library's
// result, -11 when there is no library.
int Download(const char* source, const char* localPath, int32_t expected, uint32_t value7, uint32_t value8,
             uint32_t value9, char* answer);

}  // namespace tarn
