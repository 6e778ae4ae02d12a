// The directory browser of custom dialogs and the drive list it shares with drive combo
// boxes. A browser entry owns four controls: first = the edit with the chosen path,
// first + 1 = the owner-drawn folder list, first + 2 = the owner-drawn drive combo,
// first + 3 = a hidden sorted list that orders the sub-folders.
#pragma once
#include <windows.h>

#include "engine/ui/dialog_block.h"

namespace tarn {

// Fills the drive combo `combo` through the hidden list `hidden`: every drive but those of
// type 0 and 1, with the volume label of fixed and RAM drives and the remote name of
// network drives; item data (type << 16) | drive index. The current drive is selected.
void FillDriveList(HWND combo, HWND hidden);

// Makes drive `letter` current (its own current folder); false when it cannot be.
bool MakeDriveCurrent(char letter);

// Fills a browser from its default path (the entry's text expanded): makes its drive and
// folder current, fills the drive combo and the folder list.
void FillDirectoryBrowser(HWND dialog, bool firstFill, const ControlEntry& c, const char* defaultPath);

// A command of a browser's own controls: a double-click on a folder goes into it, a new
// drive in the combo goes to that drive's current folder (or back to the drive before
// when it cannot be made current).
void BrowserCommand(HWND dialog, const ControlEntry& c, WORD id, WORD notification);

}  // namespace tarn
