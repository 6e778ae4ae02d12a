// Steps whose work is not built yet. Each passes over its record and lets the run go on;
// building a step means replacing its line here by the real function elsewhere.
#include "engine/script/steps.h"

namespace tarn {

int RunProgramStep(const uint8_t*) { return 0; }

}  // namespace tarn
