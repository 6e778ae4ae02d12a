// The extraction modes ("/X", "/Z"): the archived files of the script's install-file
// records are written out as they are, with their dates and times, and nothing is
// installed.
#pragma once

namespace tarn {

// `argument`: the command line after the two characters of the option. "=" and a path:
// the list file that selects the files and names them; any other text: the directory that
// receives every file; nothing: the user picks files in a list and names each one.
// Returns when done; the run then ends as completed.
void ExtractFiles(const char* argument);

}  // namespace tarn
