// The custom dialog engine: dialog sets from the archive shown as modal dialogs or as pages
// of the wizard frame, their controls bound to script variables, validation and navigation.
#pragma once
#include <windows.h>

namespace tarn {

// Dialog results besides a button's index (0..1023).
constexpr int kDialogCancelled = 1024;
constexpr int kDialogFinished = 2048;

// Shows `row` of the loaded set at the current level; returns the dialog result (negative
// when the dialog could not be made: -1 a damaged row, -2 no memory).
int RunDialog(int row);

// Fills every control of `dialog` from the variables; one control with FillControl.
void RefreshControls(HWND dialog, bool firstFill);
void FillControl(HWND dialog, bool firstFill, int index);

// The level that shows `dialog` (0..current), or -1.
int FindDialogLevel(HWND dialog);

// Runs the named event of the dialog's event list (the event lists' own code).
void RunDialogEvent(const char* name, HWND dialog);

// Frees the loaded dialog set and destroys the wizard frame (end of the run; the rich-text
// library goes with the other libraries).
void ReleaseCustomDialogs();

// Destroys the wizard frame when it exists and enables the host window again.
void DestroyWizardFrame();

}  // namespace tarn

// Dialog procedure of every custom dialog.
extern "C" INT_PTR CALLBACK CustomDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
