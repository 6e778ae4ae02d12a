// The wait dialog (resource 103): a line of text beside the host's icon while a search or
// another long piece of work runs. It has no button and closes when the work is done.
#pragma once
#include <windows.h>

#include <functional>

constexpr int kSearchDialogResource = 103;

namespace tarn {

// Shows the wait dialog with `text`, owned by `owner`, does `work` a quarter of a second
// after it appears, and closes it.
void RunSearchDialog(HWND owner, const char* text, const std::function<void()>& work);

// What WM_INITDIALOG receives.
struct SearchDialogRequest {
  const char* text;
  const std::function<void()>* work;
};

}  // namespace tarn

// Dialog procedure of resource 103, exported as "SearchDlg".
extern "C" INT_PTR CALLBACK SearchDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
