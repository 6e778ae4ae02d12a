/*
 * Shows the engine's own message box from a dialog template whose buttons, icon, font and size are
 * set from a style word, and returns the id of the button that closed it. ShowMessage picks an
 * owner and runs the modal dialog through ShowBox. When the answer is Cancel, it asks the leave
 * question and shows the box again unless leaving is confirmed. The request lives on ShowBox's
 * stack and is kept in the dialog's DWLP_USER slot; it carries the icon and font that InitDialog
 * creates, which WM_PAINT draws and WM_DESTROY deletes. g_run.openMessageBox names the box from
 * its init until DialogBoxParamA returns.
 */
#include "engine/ui/message_box.h"

#include <algorithm>

#include "engine/entry/run_state.h"
#include "engine/script/message_numbers.h"
#include "engine/script/text.h"
#include "engine/ui/place_window.h"
#include "engine/ui/resources/resource.h"

namespace tarn {
namespace {

constexpr int kLeaveQuestionStyle = 0x10F;  // two choices 45/46, no Cancel, question icon
constexpr int kIconIndent = 24;
constexpr int kOuterButtonShift = 20;

// Without a message table, the buttons keep their template texts, except the single first button,
// which gets "OK".
bool TableLoaded() { return g_run.messageTable != nullptr; }

void SetText(HWND dialog, int id, int message) {
  if (TableLoaded()) SetDlgItemTextA(dialog, id, Message(message));
}

HICON IconFor(int style) {
  // Only the icon bits choose one of four system icons. Any other value leaves the box without an
  // icon, and LayOut then does not indent the text.
  switch (style & kStyleIconMask) {
    case 0x04:
      return LoadIconA(nullptr, IDI_INFORMATION);
    case 0x08:
      return LoadIconA(nullptr, IDI_WARNING);
    case 0x0C:
      return LoadIconA(nullptr, IDI_QUESTION);
    case 0x10:
      return LoadIconA(nullptr, IDI_ERROR);
    default:
      return nullptr;
  }
}

RECT ChildRect(HWND dialog, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // The child's screen rectangle becomes dialog client coordinates by mapping both corner points.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HFONT MakeTextFont(HWND dialog) {
  LOGFONTA font{};
  HFONT boxFont = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  // Starts from the box's font, or the default GUI font when there is none or it cannot be read,
  // then takes height, weight, face and character set from the run. A size of 9 points at 96 dpi
  // gives -MulDiv(9, 96, 72) = -12; a negative height asks for that character height.
  if (boxFont == nullptr || GetObjectA(boxFont, sizeof font, &font) == 0) {
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  }
  HDC dc = GetDC(dialog);
  font.lfHeight = -MulDiv(g_run.header.dialogFontSize, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(dialog, dc);
  font.lfWeight = g_run.platform.lightDialogLook ? FW_LIGHT : FW_BOLD;
  CopyText(font.lfFaceName, sizeof font.lfFaceName, g_run.dialogFontName);
  font.lfCharSet = g_run.header.dialogUnitsMode;
  return CreateFontIndirectA(&font);
}

int TextWidth(HWND window, HFONT font, const char* text) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

void SetUpButtons(HWND dialog, int style) {
  HWND cancel = GetDlgItem(dialog, IDC_CANCEL);
  // Cancel must be hidden here, before LayOut, because LayOut counts and spaces only the visible
  // buttons.
  if (style & kStyleNoCancel) {
    ShowWindow(cancel, SW_HIDE);
  } else {
    SetText(dialog, IDC_CANCEL, (style & kStyleAlternative) ? kMessageAltCancel : kMessageCancel);
  }
  if (style & kStyleTwoChoices) {
    int first = kMessageChoice1, second = kMessageChoice2;
    // The alternative texts win over the texts of choices 45 and 46 when both bits are set.
    if (style & kStyleAlternative) {
      first = kMessageAltChoice1;
      second = kMessageAltChoice2;
    } else if (style & kStyleChoices45) {
      first = kMessageChoice45;
      second = kMessageChoice46;
    }
    SetText(dialog, IDC_FIRST_CHOICE, first);
    SetText(dialog, IDC_SECOND_CHOICE, second);
  } else {
    SetDlgItemTextA(dialog, IDC_FIRST_CHOICE, TableLoaded() ? Message(kMessageOk) : "OK");
    ShowWindow(GetDlgItem(dialog, IDC_SECOND_CHOICE), SW_HIDE);
  }
}

// Sizes the text control to its text and the box around it, then spreads the visible
// buttons evenly over the box's width.
void LayOut(HWND dialog, MessageBoxRequest& request) {
  const int order[3] = {IDC_FIRST_CHOICE, IDC_SECOND_CHOICE, IDC_CANCEL};
  HWND buttons[3];
  int visible = 0;
  // Buttons are taken in first, second, Cancel order. The test is the control's own WS_VISIBLE
  // style bit, which stays meaningful while the dialog itself is not yet shown.
  for (int id : order) {
    HWND button = GetDlgItem(dialog, id);
    if (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) buttons[visible++] = button;
  }
  // The width is split into visible + 1 equal gaps, and button k is centred on the k-th boundary.
  // With two buttons on a 300-pixel client, the centres are at 100 and 200.
  int slots = visible + 1;
  RECT first = ChildRect(dialog, GetDlgItem(dialog, IDC_FIRST_CHOICE));
  int buttonWidth = first.right - first.left;

  HWND textControl = GetDlgItem(dialog, IDC_MESSAGE_TEXT);
  RECT old = ChildRect(dialog, textControl);
  RECT text = old;
  HDC dc = GetDC(dialog);
  HGDIOBJ previous = SelectObject(dc, request.font);
  // DT_CALCRECT measures the text wrapped at the control's current width and sets the rectangle's
  // extent without drawing.
  DrawTextA(dc, request.text, -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(dialog, dc);
  // The text is kept at least as wide as the buttons need. With 75-pixel buttons and two visible,
  // the minimum is 75 * 2 + 37 = 187.
  int minimumWidth = buttonWidth * (slots - 1) + buttonWidth / 2;
  if (text.right - text.left < minimumWidth) text.right = text.left + minimumWidth;
  // dx and dy are the text control's growth. The box grows by the same amounts, and the buttons
  // move down by dy.
  int dx = (text.right - text.left) - (old.right - old.left);
  int dy = (text.bottom - text.top) - (old.bottom - old.top);
  if (request.icon != nullptr) {
    // The text moves right to leave room for the icon that WM_PAINT draws at x 8.
    OffsetRect(&text, kIconIndent, 0);
    dx += kIconIndent;
  }
  MoveWindow(textControl, text.left, text.top, text.right - text.left, text.bottom - text.top, FALSE);
  RECT box{};
  GetWindowRect(dialog, &box);
  SetWindowPos(dialog, nullptr, 0, 0, box.right - box.left + dx, box.bottom - box.top + dy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  RECT client{};
  GetClientRect(dialog, &client);
  for (int k = 1; k <= visible; ++k) {
    HWND button = buttons[k - 1];
    RECT r = ChildRect(dialog, button);
    int width = r.right - r.left;
    int x = (client.right / slots) * k - width / 2;
    // With three buttons, the outer two are pushed 20 pixels further out.
    if (visible == 3 && k == 1) x -= kOuterButtonShift;
    if (visible == 3 && k == 3) x += kOuterButtonShift;
    char label[256];
    GetWindowTextA(button, label, sizeof label);
    // A button is widened to its label's width plus 4 pixels and is never narrowed.
    width += std::max(0, TextWidth(button, request.font, label) + 4 - width);
    MoveWindow(button, x, r.top + dy, width, r.bottom - r.top, FALSE);
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(request.font), FALSE);
  }
}

BOOL InitDialog(HWND dialog, MessageBoxRequest* request) {
  // The request is stored first so that later messages can find it. SetUpButtons, IconFor and
  // MakeTextFont must run before LayOut, which reads the visible buttons, request.icon and
  // request.font.
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(request));
  SetForegroundWindow(dialog);
  g_run.openMessageBox = dialog;
  int style = request->style;
  SetUpButtons(dialog, style);
  request->icon = IconFor(style);
  SetWindowTextA(dialog, request->caption);
  SetDlgItemTextA(dialog, IDC_MESSAGE_TEXT, request->text);
  request->font = MakeTextFont(dialog);
  SendDlgItemMessageA(dialog, IDC_MESSAGE_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(request->font), FALSE);
  LayOut(dialog, *request);
  PlaceWindow(dialog, 1, 0);
  // The system menu's Close item is greyed for the no-close and alternative styles.
  bool greyed = (style & (kStyleNoClose | kStyleAlternative)) != 0;
  EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | (greyed ? MF_GRAYED : MF_ENABLED));
  return TRUE;
}

MessageBoxRequest* RequestOf(HWND dialog) {
  return reinterpret_cast<MessageBoxRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

int ShowBox(HWND owner, const char* text, const char* caption, int style) {
  // The request stays on this stack for the whole modal loop, which is as long as the dialog keeps
  // its pointer.
  MessageBoxRequest request{text, caption, style, nullptr, nullptr};
  INT_PTR result = DialogBoxParamA(g_run.engineInstance, MAKEINTRESOURCEA(IDD_MESSAGE_BOX), owner, &MessageBoxDlg,
                                   reinterpret_cast<LPARAM>(&request));
  // Cleared only after the modal loop returns.
  g_run.openMessageBox = nullptr;
  return static_cast<int>(result);
}

}  // namespace

int ShowMessage(HWND owner, const char* text, const char* caption, int style) {
  HostRecord* host = g_run.host;
  // A silent run answers with the first choice and shows nothing.
  if (host != nullptr && host->silent != 0) return kAnswerFirst;
  // A missing owner falls back to the wizard frame, then the progress window, then the host
  // window.
  if (owner == nullptr) owner = g_run.wizardFrame;
  if (owner == nullptr) owner = g_run.progressWindow;
  if (owner == nullptr) owner = g_run.hostWindow;
  for (;;) {
    int result = ShowBox(owner, text, caption, style);
    // A stop request from the controller turns any answer into the first choice.
    if (host != nullptr && host->cancelState == kCancelController) return kAnswerFirst;
    // Only Cancel in a style without the alternative or cancel-at-once bits leads to the leave
    // question. The answer kAnswerSecond returns Cancel; any other answer, or an empty leave
    // message, shows the original box again.
    if (result != kAnswerCancel || (style & (kStyleAlternative | kStyleCancelAtOnce))) return result;
    const char* leave = Message(kMessageLeave);
    if (leave[0] != '\0' &&
        ShowMessage(owner, leave, Message(kMessageQuestionTitle), kLeaveQuestionStyle) == kAnswerSecond) {
      return kAnswerCancel;
    }
  }
}

}  // namespace tarn

extern "C" INT_PTR CALLBACK MessageBoxDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace tarn;
  switch (message) {
    case WM_INITDIALOG: {
      // With lParam 0, a static request with empty texts and style 0 is stored instead, so
      // RequestOf finds a request after init.
      static MessageBoxRequest empty{"", "", 0, nullptr, nullptr};
      auto* request = lParam != 0 ? reinterpret_cast<MessageBoxRequest*>(lParam) : &empty;
      return InitDialog(dialog, request);
    }
    case WM_PAINT: {
      MessageBoxRequest* request = RequestOf(dialog);
      if (request == nullptr || request->icon == nullptr) return FALSE;
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      // The icon goes at a fixed spot left of the text, which LayOut moved right by 24.
      DrawIcon(dc, 8, 12, request->icon);
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      // Only clicks of the three answer buttons are handled; everything else falls through to the
      // default dialog handling.
      if (HIWORD(wParam) != BN_CLICKED || (id != IDC_FIRST_CHOICE && id != IDC_CANCEL && id != IDC_SECOND_CHOICE)) {
        return FALSE;
      }
      // Escape (or the close item) on a box without Cancel is not an answer; the
      // controller's stop request still closes it.
      MessageBoxRequest* request = RequestOf(dialog);
      if (id == IDC_CANCEL && request != nullptr && (request->style & kStyleNoCancel) &&
          !(g_run.host != nullptr && g_run.host->cancelState == kCancelController)) {
        return TRUE;
      }
      // The button id becomes DialogBoxParamA's result in ShowBox.
      EndDialog(dialog, id);
      return TRUE;
    }
    case WM_DESTROY: {
      MessageBoxRequest* request = RequestOf(dialog);
      if (request != nullptr && request->font != nullptr) {
        // The font made in InitDialog for this box is freed here, and the pointer is cleared.
        DeleteObject(request->font);
        request->font = nullptr;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}
