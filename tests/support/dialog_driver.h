// Driving this process's dialogs from a test thread: finding them, reading their
// controls, pressing their buttons. Every wait lasts up to ten seconds.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace tarn::test {

// True when `window` belongs to this process (tests side by side show dialogs of the same
// caption).
bool OwnWindow(HWND window);

// The visible dialog of this process with `caption`, or null after ten seconds (the
// windows of this process are then listed on stderr, to show what was there instead).
HWND WaitForDialog(const char* caption);

// Waits for `done`; false when it never held.
bool WaitFor(const std::function<bool()>& done);

// Waits until `window` is gone or hidden.
bool WaitGone(HWND window);

// The text of a control, asked of the control itself.
std::string WindowText(HWND window);

// The child of `dialog` whose text is `text`, or null.
HWND ControlWithText(HWND dialog, const char* text);

// Presses the button with `caption` and goes on at once (for a button that opens a window
// of its own); nothing when the dialog has no such button.
void Press(HWND dialog, const char* caption);

// Presses the button with `caption` and returns when the dialog has handled it.
void Click(HWND dialog, const char* caption);

}  // namespace tarn::test
