// Every engine test starts from a clean run state, also when several run in one process:
// the observation hooks a test sets (which outlive a run on purpose) are dropped before
// the next test begins.
#include <gtest/gtest.h>

#include "engine/entry/run_state.h"

namespace tarn {
namespace {

class CleanRunState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    g_run.hooks = RunHooks{};
    ResetRunState();
  }
};

const bool g_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CleanRunState);
  return true;
}();

}  // namespace
}  // namespace tarn
