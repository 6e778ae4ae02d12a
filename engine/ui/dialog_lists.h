// The choice controls of custom dialogs: radio and check-box groups, list boxes (plain,
// program folders, check lists, the directory browser) and combo boxes (plain, program
// folders, drives): filling them from their variables, writing the user's choice back,
// and drawing the owner-drawn lists.
#pragma once
#include <windows.h>

#include "engine/ui/dialog_block.h"

namespace tarn {

// Whether the entry is one of the kinds filled here (groups, combo and list boxes).
bool IsChoiceControl(const ControlEntry& c);

// Fills a group, combo or list box from its variable (FillControl of the dialog engine).
void FillChoiceControl(HWND dialog, bool firstFill, const ControlEntry& c);

// Before the values of a dialog are collected: a browser follows a double-click or a new
// drive; a check-box group that sent the command, a radio group and a list write their
// variables. Edits, combo boxes and browsers have their text read by the dialog engine.
void CollectChoiceControl(HWND dialog, const ControlEntry& c, WORD id, WORD notification);

// The item height of owner-drawn lists and combos: the larger of the dialog font's height
// and the folder picture's, measured once a run. Wine measures before the dialog is
// initialised: the dialog's font then is the one its template names.
int ListItemHeight(HWND dialog);

// Draws an item of an owner-drawn list of `dialog` at `level` (the current level when the
// dialog is not recorded yet): a browser's folder list, a check list, or a drive combo.
void DrawChoiceItem(HWND dialog, int level, const DRAWITEMSTRUCT& item);

// Gives every check list of the dialog its own list procedure back (the dialog ends).
void ReleaseCheckLists(HWND dialog, int level);

}  // namespace tarn

// The window procedure of check lists: a click in the box column or a blank ticks or
// clears an item; every message then goes on to the list's own procedure.
extern "C" LRESULT CALLBACK ListboxSubclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
