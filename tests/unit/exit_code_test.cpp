/*
 * Checks, case by case, how DecideSetupExit turns an EngineOutcome into a process exit code and a
 * HostRestart choice. Each row pairs a described outcome with the code and restart it must give.
 * The rows cover completion, cancelling, failure, files waiting for a restart, accepted restarts,
 * a handed-over restart program, the /NORESTART cases and an extraction run.
 */
#include "host/exit_code.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(SetupExitCode, EachOutcomeHasItsCode) {
  struct Case {
    const char* what;
    EngineOutcome outcome;
    int code;
    HostRestart restart;
  } cases[] = {
      {"completed", {0, 1, 0, false, false, false}, 0, HostRestart::kNone},
      {"cancelled by the user", {1, 1, 1, false, false, false}, 1602, HostRestart::kNone},
      {"failed", {1, 1, 0, false, false, false}, 1603, HostRestart::kNone},
      {"a needed disk was missing", {1, 1, 2, false, false, false}, 1603, HostRestart::kNone},
      {"failed with files waiting for a restart", {1, 1, 0, false, true, false}, 1603, HostRestart::kNone},
      {"restart declined, files waiting", {0, 1, 0, false, true, false}, 3010, HostRestart::kNone},
      {"restart of the system accepted", {0, 0x43, 0, false, true, false}, 1641, HostRestart::kRestartSystem},
      {"restart of Windows accepted", {0, 0x42, 0, false, false, false}, 1641, HostRestart::kRestartSystem},
      {"restart program handed over", {0, 1, 0, true, false, false}, 1641, HostRestart::kStartRestartProgram},
      {"restart accepted under /NORESTART", {0, 0x43, 0, false, true, true}, 3010, HostRestart::kNone},
      {"restart program under /NORESTART", {0, 1, 0, true, false, true}, 3010, HostRestart::kNone},
      {"extraction that always succeeds", {1, 0, 1, false, false, false}, 0, HostRestart::kNone},
  };
  // The last outcome flag is set only in the two /NORESTART rows. There an accepted restart or a
  // restart program gives 3010 and no restart, where the same outcome without it gives 1641.
  for (const Case& c : cases) {
    SetupExit e = DecideSetupExit(c.outcome);
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_EQ(e.restart, c.restart) << c.what;
  }
}

}  // namespace
}  // namespace tarn
