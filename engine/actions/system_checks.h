// The system checks and queries that scripts call, and the answers other parts of the
// engine ask of them.
#pragma once

namespace tarn {

// True when the process runs with administrator rights (always true on the 9x family).
// Asks the installation's system support library ("%TEMP%\%W32INST_PATH_%", export
// "IsAdmin") when it carries one; without a loadable library the platform answers.
bool IsAdministrator();

// Whether a process, or a module loaded by one, has the file name `name` (case ignored).
// Uses the system's process snapshots; where the system has none, the process-status
// library at `statusLibrary` (or the system's own).
bool IsModuleRunning(const char* name, const char* statusLibrary);

// The same question asked of a process-status library only (the system's own PSAPI when
// `statusLibrary` names nothing loadable).
bool IsModuleRunningByStatusLibrary(const char* name, const char* statusLibrary);

// The cluster-size class (1 to 7) of drive 0 = A to 25 = Z.
int ClusterClass(int drive);

}  // namespace tarn
