// The script steps that this engine does not carry out yet. A record of one of them stops
// the run with an error naming the step (its seam in step_seams.cpp), and the builder warns
// when a script uses one. Building a step means removing its seam there and its line here.
#pragma once
#include <cstdint>

namespace tarn {

// The step's name for people when the engine does not carry out `opcode` yet; null for
// every other opcode.
inline const char* NotBuiltStepName(uint8_t opcode) {
  switch (opcode) {
    case 7: return "run program";

    default: return nullptr;
  }
}

}  // namespace tarn
