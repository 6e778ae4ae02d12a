// The install-file step (opcodes 0 and 18): one file, or every file a wildcard matches.
#pragma once
#include <cstdint>

#include "engine/changes/install_rules.h"

namespace tarn {

// Asks what to do about a destination that stays in use: true = try again. Goes on
// without asking when nothing failed, the run is cancelled, or replacement at restart is
// allowed.
bool InUsePromptRetry(const char* path, bool failed);

// What the version-installer branch hands back to the install step.
struct BranchResult {
  char destination[256] = {};  // possibly moved to the recommended directory
  bool existed = false;
  char backupPath[256] = {};
  uint32_t backupChecksum = 0;
  uint32_t backupSize = 0;
  char inUseName[256] = {};
  bool temporaryStays = false;
  bool logDisabled = false;
};

// Installs the temporary file with the system's version installer. `temporaryOwned`: the
// temporary file is the step's own (deleted when done), not the user's external source.
// Returns 0, or a negative result that the step returns at once.
int RunVersionInstallerBranch(const InstallRecord& record, const char* temporaryPath, bool temporaryOwned,
                              bool backups, BranchResult* result);

// Backs up `existing` into the backup directory; the backup's name, checksum and size go to
// `b`. 0 when made; otherwise no backup is recorded, the failure is reported (unless the
// user cancelled) and the result is -2: a destination whose backup could not be made is
// never replaced.
int MakeBackupCopy(const char* existing, BranchResult& b);

}  // namespace tarn
