// The variable, text and file utilities that scripts call: f15, f16, f27, f33, f35, f31
// (declared in engine/actions/action_functions.h), and what the run keeps for them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

namespace tarn {

// A line-by-line read of a text file (f33) in progress. The loop state is kept by the
// engine, keyed by the call record that runs the loop, so that nothing a script holds can
// point the engine at a handle or a path of its choosing.
struct LineLoop {
  const uint8_t* record = nullptr;  // the call record; null = free entry
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;  // the changed copy, with the rewrite option
  uint32_t options = 0;
  char file[256] = {};
  char temporary[256] = {};
};

constexpr int kLineLoops = 32;

struct UtilityState {
  LineLoop lineLoops[kLineLoops];
  std::vector<uint8_t> sideBitmap;  // the wizard loop's side picture, a graphic data block
};

// Closes the files of every line loop left before its end (the run ended, or its block was
// skipped) and deletes their temporary copies: the files read stay as they were.
void EndLineLoops();

}  // namespace tarn
