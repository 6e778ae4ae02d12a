// Carrying out an undo plan on this machine: one small procedure per kind of record.
// Whatever cannot be undone safely is kept and reported, never guessed at.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "uninstaller/undo_plan.h"

namespace tarn {

// The uninstallation's own state.
struct Uninstallation {
  bool dryRun = false;
  bool silent = false;
  HWND window = nullptr;     // the progress window, owner of the questions
  std::string programPath;   // this program
  std::string logPath;       // the INSTALL.LOG being undone
  std::vector<std::string> report;  // every action and every kept item, in order
  bool restartNeeded = false;
  bool failed = false;
  bool removeProgram = false;  // the log installed this program: it goes last
  std::vector<std::string> directoriesLeft;  // made directories that still hold the program or the log
  // Details of later records of a path whose content stayed: an earlier record of the same
  // path accepts them as its own (two versions installed into one place).
  std::map<std::string, std::vector<std::string>> acceptedDetails;
  std::vector<std::string> unregistered;  // each component is unregistered once

};

// Carries out one step and adds its lines to the report.
void CarryOut(Uninstallation& u, const UndoStep& step);

// Whether a path names an existing file or directory.
bool PathExists(const std::string& path);

}  // namespace tarn
