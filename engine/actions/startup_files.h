// The commit shared by the edits of text files: the edited copy takes the target's place.
#pragma once
#include <string>

namespace tarn {

// Puts `temporary` in `target`'s place: without a backup (or without a target) by one
// rename that replaces the target; with one, the target first moves to its first free
// numbered copy (FILE.001 ...), which is logged and moved back when the second rename
// fails. On failure the target is as it was, the temporary file is gone, the file error is
// reported for `reportName` and the result is false.
bool CommitEditedFile(const std::string& target, const std::string& temporary, bool noBackup,
                      const char* reportName);

}  // namespace tarn
