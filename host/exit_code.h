// The exit code of a setup program, as deployment tools read it, from what the engine left
// for the host at the end of the run.
#pragma once
#include <cstdint>

namespace tarn {

constexpr int kSetupSucceeded = 0;
constexpr int kSetupCancelled = 1602;
constexpr int kSetupFailed = 1603;
constexpr int kSetupRestarting = 1641;
constexpr int kSetupRestartNeeded = 3010;

struct EngineOutcome {
  int tarnMainResult = 1;        // 0: the run completed
  int32_t exitCode = 1;          // the engine's: 0x43 restart the system, 0x42 restart Windows
  uint32_t cancelState = 0;      // the host record's after the run; 1 = cancelled by the user
  bool restartProgram = false;   // the program left for the host is the restart program
  bool restartPending = false;   // files wait for replacement at the next start
  bool noRestart = false;        // the setup was told never to restart ("/NORESTART")
};

enum class HostRestart { kNone, kRestartSystem, kStartRestartProgram };

struct SetupExit {
  int code;
  HostRestart restart;  // what the setup program does before it exits
};

SetupExit DecideSetupExit(const EngineOutcome& outcome);

}  // namespace tarn
