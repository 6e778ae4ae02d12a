/*
 * Shows a modal wait dialog, runs the caller's work from inside it, then closes it.
 * RunSearchDialog passes a request that lives on its own stack through DialogBoxParamA, so the
 * pointer stays valid for the whole modal loop. WM_INITDIALOG keeps that pointer as a window
 * property, sizes the dialog to the text, places it and starts a one-shot timer. The first
 * WM_TIMER with that id runs the work and ends the dialog. If the dialog cannot be created, the
 * work still runs without it.
 */
#include "engine/ui/search_dialog.h"

#include <cstring>

#include "engine/entry/run_state.h"
#include "engine/ui/dialogs.h"
#include "engine/ui/place_window.h"
#include "engine/ui/resources/resource.h"

namespace {
constexpr int kIconHost = 108;
constexpr UINT_PTR kWorkTimer = 3825;
constexpr UINT kWorkDelay = 250;
constexpr int kIconSize = 32;
const char kRequestProperty[] = "TarnSearchRequest";

// Sizes the dialog to the text: as tall as it is, and wide enough for the icon, the text
// and a margin like the icon's.
void FitToText(HWND dialog, const char* text) {
  HWND control = GetDlgItem(dialog, IDC_MESSAGE_TEXT);
  RECT client{}, box{};
  GetClientRect(dialog, &client);
  GetWindowRect(control, &box);
  // Converts the control's screen rectangle to dialog client coordinates, so box.left is the
  // text's offset from the client edge.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
  HDC dc = GetDC(control);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  // Measures with the control's own font so the width matches the drawn text; with no font, the
  // DC's default is used.
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(control, dc);
  int clientHeight = client.bottom - client.top;
  // For example, height 60, box.left 50 and text 200 give 60 + 200 + 50 - 32 = 278, where the 28
  // spare pixels of height become the right-hand margin.
  int clientWidth = clientHeight + size.cx + box.left - kIconSize;
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Four pixels of slack keep the measured text from being clipped; the control keeps its height.
  SetWindowPos(control, nullptr, 0, 0, size.cx + 4, box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

namespace tarn {

void RunSearchDialog(HWND owner, const char* text, const std::function<void()>& work) {
  SearchDialogRequest request{text, &work};
  INT_PTR shown = DialogBoxParamA(g_run.engineInstance, MAKEINTRESOURCEA(kSearchDialogResource), owner, &SearchDlg,
                                  reinterpret_cast<LPARAM>(&request));
  // DialogBoxParamA returns -1 only when the dialog could not be shown.
  if (shown == -1) work();  // no dialog: the work is done all the same
}

}  // namespace tarn

extern "C" INT_PTR CALLBACK SearchDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace tarn;
  switch (message) {
    case WM_INITDIALOG: {
      auto* request = reinterpret_cast<SearchDialogRequest*>(lParam);
      SetPropA(dialog, kRequestProperty, reinterpret_cast<HANDLE>(lParam));
      const char* text = request != nullptr ? request->text : "";
      PrepareDialog(dialog, nullptr);
      FitToText(dialog, text);
      PlaceWindow(dialog, 0, 0);
      SetDlgItemTextA(dialog, IDC_MESSAGE_TEXT, text);
      // The delay lets the dialog appear and paint before the work holds the thread.
      SetTimer(dialog, kWorkTimer, kWorkDelay, nullptr);
      return TRUE;
    }
    case WM_PAINT: {
      HICON icon = LoadIconA(g_run.hostInstance, MAKEINTRESOURCEA(kIconHost));
      if (icon == nullptr) return FALSE;
      RECT client{};
      GetClientRect(dialog, &client);
      // For example, a client height of 60 gives a margin of 14, so the icon is centred vertically
      // and sits as far from the left.
      int margin = (client.bottom - kIconSize) / 2;
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      DrawIcon(dc, margin, margin, icon);
      EndPaint(dialog, &paint);
      DestroyIcon(icon);
      return TRUE;
    }
    case WM_TIMER: {
      if (wParam != kWorkTimer) return FALSE;
      // The timer is killed before the work, so the work runs once even if it pumps messages.
      KillTimer(dialog, kWorkTimer);
      auto* request = static_cast<SearchDialogRequest*>(GetPropA(dialog, kRequestProperty));
      if (request != nullptr && request->work != nullptr) (*request->work)();
      RemovePropA(dialog, kRequestProperty);
      EndDialog(dialog, 1);
      return TRUE;
    }
    case WM_COMMAND:
      // Commands, Escape's IDCANCEL among them, are swallowed.
      return TRUE;  // no buttons: the dialog closes when the work is done
    default:
      return FALSE;
  }
}
