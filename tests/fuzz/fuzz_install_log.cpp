// Reads arbitrary bytes as an installation log and plans their undo: never a crash, and
// every step of the plan points at a record of the log it was made from.
#include <cstdint>
#include <string>

#include "uninstaller/log_reader.h"
#include "uninstaller/undo_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  tarn::InstallLog log = tarn::ReadInstallLog(bytes);
  std::vector<tarn::UndoStep> plan = tarn::PlanUndo(log);
  for (const tarn::UndoStep& step : plan) {
    if (step.run < 0 || static_cast<size_t>(step.run) >= log.runs.size()) __builtin_trap();
    const auto& records = log.runs[static_cast<size_t>(step.run)].records;
    if (step.kind == tarn::UndoKind::kRemovePerUserData) {
      if (step.record != nullptr || step.perUserId.empty()) __builtin_trap();
      continue;
    }
    if (step.record < records.data() || step.record >= records.data() + records.size()) __builtin_trap();
    tarn::DescribeUndo(step);
  }
  if (log.damaged && log.damagedLine < 1) __builtin_trap();
  return 0;
}
