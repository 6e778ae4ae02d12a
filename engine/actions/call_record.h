// The call-function record (opcode 9): one flag byte after the opcode, then the library
// path, the function name, the argument description and result description of a typed
// call, and one parameter text per language.
#pragma once
#include <cstdint>

namespace tarn {

constexpr uint8_t kCallModeMask = 0x03;
constexpr uint8_t kCallPlain = 0;        // the result is ignored
constexpr uint8_t kCallAbortOnTrue = 1;  // a non-zero result stops the run as an abort
constexpr uint8_t kCallIf = 2;           // the block runs when the result is non-zero
constexpr uint8_t kCallWhile = 3;        // the block repeats while the result is non-zero
constexpr uint8_t kCallCloseProgress = 0x04;
constexpr uint8_t kCallEngine = 0x08;     // one of the engine's own exports
constexpr uint8_t kCallTestAtEnd = 0x10;  // with kCallWhile: the block runs once before the first call
constexpr uint8_t kCallTyped = 0x20;      // typed call of an ordinary function (not with kCallEngine)

}  // namespace tarn
