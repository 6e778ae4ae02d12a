// Steps whose work is not built yet. Each stops the run with an error that names the step,
// so that no script runs on as if the step had been done. Building a step means deleting
// its seam here (one paragraph each) and its line in steps_not_built.h, and defining the
// real function elsewhere.
#include <cstdio>

#include "engine/script/script_format.h"
#include "engine/script/steps.h"
#include "engine/script/steps_not_built.h"
#include "engine/ui/reports.h"

namespace tarn {
namespace {

// Reports the missing step as the run's fatal error and ends the run (the interpreter
// takes -2 from a step that is not built even where it ignores a built step's result).
[[maybe_unused]] int StepNotBuilt(uint8_t opcode) {
  const char* name = NotBuiltStepName(opcode);
  char text[256];
  std::snprintf(text, sizeof text,
                "This installation needs the step \"%s\" (opcode %u), which this version of the installation "
                "engine cannot carry out yet.",
                name != nullptr ? name : "unknown", opcode);
  ReportError(text);
  return -2;
}

}  // namespace

int RunProgramStep(const uint8_t*) { return StepNotBuilt(OP_RUN_PROGRAM); }

}  // namespace tarn
