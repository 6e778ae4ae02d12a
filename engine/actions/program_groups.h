// Program groups through the program manager's DDE interface.
#pragma once

namespace tarn {

// Fills the shared data buffer with the program groups, each name followed by CR LF: the
// folders under the Programs shell folders, or, when they give none, the program
// manager's own list. Each name is listed once.
void ListProgramGroups();

}  // namespace tarn
