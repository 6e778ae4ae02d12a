/*
 * Maps the engine's outcome to the setup's exit code and the host's restart action. The order
 * decides: extraction first, then a failing main result (a user cancel versus a failure), then
 * restarts.
 */
#include "host/exit_code.h"

namespace tarn {

namespace {
constexpr int32_t kEngineRestartSystem = 0x43;
constexpr int32_t kEngineRestartWindows = 0x42;
constexpr int32_t kEngineExtractionDone = 0;  // extraction that always reports success
constexpr uint32_t kCancelledByUser = 1;
}  // namespace

SetupExit DecideSetupExit(const EngineOutcome& o) {
  if (o.exitCode == kEngineExtractionDone) return {kSetupSucceeded, HostRestart::kNone};
  if (o.tarnMainResult != 0) {
    return {o.cancelState == kCancelledByUser ? kSetupCancelled : kSetupFailed, HostRestart::kNone};
  }
  bool restartAccepted = o.exitCode == kEngineRestartSystem || o.exitCode == kEngineRestartWindows;
  if (restartAccepted || o.restartProgram) {
    // With noRestart, an accepted restart is only reported as needed.
    if (o.noRestart) return {kSetupRestartNeeded, HostRestart::kNone};
    return {kSetupRestarting, o.restartProgram ? HostRestart::kStartRestartProgram : HostRestart::kRestartSystem};
  }
  // A pending restart that nobody asked for is reported, not started.
  if (o.restartPending) return {kSetupRestartNeeded, HostRestart::kNone};
  return {kSetupSucceeded, HostRestart::kNone};
}

}  // namespace tarn
