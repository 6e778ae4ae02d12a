// Groups, lists and combo boxes of custom dialogs: filled from their variables, their
// choices written back, and the owner-drawn items (check lists, folders, drives) painted.
#include "engine/ui/dialog_lists.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/actions/program_groups.h"
#include "engine/entry/run_state.h"
#include "engine/script/text.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_rules.h"
#include "engine/ui/directory_browser.h"
#include "engine/ui/list_rules.h"

namespace tarn {
namespace {

// Resource identifier of the folder bitmap; ListItemHeight loads it to measure the row height, and
// folder items fall back to it when their item data names no picture in 10..12.
constexpr int kFolderPicture = 10;
constexpr int kPictureSize = 16;
// Pixels of exactly this colour in a list picture are treated as see-through and take the row's
// background instead.
constexpr COLORREF kTransparent = RGB(0, 0, 255);
constexpr DWORD kMaskRop = 0x00E20746;  // D xor (S and (P xor D)): the brush where the mask is set
// Posted to the dialog as the WM_COMMAND identifier after a check-list box is toggled, with lParam
// -1 in place of a control window.
constexpr WORD kRefreshCommand = 0xFFFF;

CustomDialogState& D() { return g_run.dialogs; }
int Languages() { return g_run.header.languageCount > 0 ? g_run.header.languageCount : 1; }
// Falls back to language 0 when the run's index lies outside the header's language count, so
// per-language reads never index past the titles and texts.
int Language() {
  int l = g_run.languageIndex;
  return l >= 0 && l < Languages() ? l : 0;
}

// The variable string may carry 0x7F and size expressions after the name; only the part before
// 0x7F names the variable, so "SEL\x7Fexpr" gives "SEL".
std::string VariableName(const ControlEntry& c) {
  const char* end = std::strchr(c.variable, '\x7F');
  return end ? std::string(c.variable, end) : std::string(c.variable);
}

// An empty name yields an empty value without a lookup; values longer than the local buffer are
// cut to it.
std::string ValueOf(const std::string& name) {
  if (name.empty()) return {};
  char value[kValueSize * 4] = "";
  GetVariable(*g_run.variables, name.c_str(), value, sizeof value);
  return value;
}

std::string Expanded(const char* text) {
  std::vector<char> out(kWorkBufferSize);
  ExpandText(*g_run.variables, out.data(), text, out.size());
  return out.data();
}

bool IsCheckList(const ControlEntry& c) {
  return c.kind == kControlList && (c.flags & kListModeMask) == kListCheckList;
}
bool IsBrowser(const ControlEntry& c) {
  return c.kind == kControlList && (c.flags & kListModeMask) == kListDirectoryBrowser;
}
bool IsProgramFolders(const ControlEntry& c) {
  if (c.kind == kControlList) return (c.flags & kListModeMask) == kListProgramFolders;
  return c.kind == kControlCombo && !(c.flags & kComboDrives) && (c.flags & kComboProgramFolders);
}

// The size of item `i` as the i-th size expression of the variable string sets it (0 when
// the string has none).
long ItemSize(const ControlEntry& c, int i) {
  // Each size expression is totalled with ValueOf as its variable lookup, so sizes follow the
  // current variable values at fill time.
  const char* expression = NthSizeExpression(c.variable, i);
  if (expression == nullptr) return 0;
  return static_cast<long>(SizeExpressionTotal(expression, ValueOf, nullptr, nullptr));
}

// For example 1234 becomes "1234 k".
std::string SizeText(long size) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld k", size);
  return text;
}

// LB_GETTEXTLEN answers LB_ERR (negative) for an index beyond the list, and that case gives an
// empty string instead of reading.
std::string ItemText(HWND list, int index) {
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, index, 0);
  if (length < 0) return {};
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}

// The existing program folders, one item each.
std::vector<std::string> ProgramFolders() {
  // ListProgramGroups leaves its result in g_run.dataBuffer as CR/LF-separated lines; empty lines
  // are skipped and each name is cut to kListItemLength characters.
  ListProgramGroups();
  std::vector<std::string> items;
  const char* p = g_run.dataBuffer;
  while (p != nullptr && *p != '\0') {
    size_t n = std::strcspn(p, "\r\n");
    if (n > 0) items.emplace_back(p, n > kListItemLength ? kListItemLength : n);
    p += n;
    while (*p == '\r' || *p == '\n') ++p;
  }
  return items;
}

// A control without a variable name stores nothing.
void SetValue(const ControlEntry& c, const std::string& value) {
  std::string name = VariableName(c);
  if (!name.empty()) SetVariable(*g_run.variables, name.c_str(), value.c_str());
}

// With sizes shown, boxes sit on every second identifier and each size static follows its box:
// with first 100, item 0 is box 100 and size 101, item 1 is box 102. Items that would reach `end`
// are dropped.
void FillGroup(HWND dialog, const ControlEntry& c, const std::vector<std::string>& items, const std::string& value) {
  bool sized = c.kind == kControlCheckGroup && (c.flags & kCheckGroupSizes);
  bool set = false;
  for (size_t i = 0; i < items.size(); ++i) {
    int id = c.first + static_cast<int>(sized ? 2 * i : i);
    if (id >= c.end) break;
    HWND box = GetDlgItem(dialog, id);
    SetWindowTextA(box, items[i].c_str());
    if (sized) SetDlgItemTextA(dialog, id + 1, SizeText(ItemSize(c, static_cast<int>(i))).c_str());
    int index = static_cast<int>(i);
    if (ValueSelects(value.c_str(), index)) {
      // CheckRadioButton clears the rest of the group's range, so only one box stays checked.
      if (c.kind == kControlRadioGroup) CheckRadioButton(dialog, c.first, c.end - 1, id);
      else CheckDlgButton(dialog, id, BST_CHECKED);
      set = true;
    } else if (c.kind == kControlCheckGroup) {
      // Check groups are unchecked explicitly so a refill clears ticks left from an earlier value.
      CheckDlgButton(dialog, id, BST_UNCHECKED);
    }
    if (ValueDisables(value.c_str(), index)) EnableWindow(box, FALSE);
    else if (!IsWindowEnabled(box)) EnableWindow(box, TRUE);
  }
  // A radio group always ends with one box checked: the first when the value selects none.
  if (!set && c.kind == kControlRadioGroup) CheckRadioButton(dialog, c.first, c.end - 1, c.first);
}

// The index `i` passed to ValueSelects and ItemSize is the position in `items`, not the list
// position, which differs once duplicates are skipped.
void FillList(HWND list, const ControlEntry& c, const std::vector<std::string>& items, const std::string& value) {
  bool letters = c.flags & kListLetters;
  bool multiple = c.flags & kListMultiple;
  bool checkList = IsCheckList(c);
  bool unique = IsProgramFolders(c);
  std::set<std::string> added;
  bool set = false;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string text = items[i];
    // The size is appended after 0x7F; DrawCheckItem draws the part after it right-aligned and
    // CollectChoiceControl cuts it off again.
    if (checkList && (c.flags & kCheckListSizes)) text += '\x7F' + SizeText(ItemSize(c, static_cast<int>(i)));
    // Duplicates are found by the bare item name, before any size text is added.
    if (unique && !added.insert(items[i]).second) continue;
    LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (at < 0) continue;
    int index = static_cast<int>(i);
    bool selected = letters ? ValueSelects(value.c_str(), index) : EqualNoCase(items[i].c_str(), value.c_str());
    if (!selected) continue;
    // With an index prefix `set` stays false even for a match, so the fallback below still chooses
    // the item the value's prefix names.
    if (!(c.flags & kListIndexPrefix)) set = true;
    // Check lists keep their ticked state in the item data (1 = ticked), which DrawCheckItem and
    // Toggle read.
    if (multiple) SendMessageA(list, LB_SETSEL, TRUE, at);
    else if (checkList) SendMessageA(list, LB_SETITEMDATA, at, 1);
    else SendMessageA(list, LB_SETCURSEL, at, 0);
  }
  // A single-selection list without a match selects the index-prefix item, or item 0 when that is
  // negative or not in use.
  if (!set && !multiple) {
    int item = (c.flags & kListIndexPrefix) ? IndexPrefixItem(value.c_str()) : -1;
    SendMessageA(list, LB_SETCURSEL, item < 0 ? 0 : item, 0);
  }
}

void FillCombo(HWND combo, const ControlEntry& c, const std::vector<std::string>& items, const std::string& value) {
  bool unique = IsProgramFolders(c);
  std::set<std::string> added;
  for (const std::string& item : items) {
    if (unique && !added.insert(item).second) continue;
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  // A program-folder combo shows the first line of its expanded text, not the variable's value.
  if (unique) {
    SetWindowTextA(combo, FirstLine(Expanded(c.text).c_str()).c_str());
  } else if (c.flags & kComboSelectItem) {
    // CB_FINDSTRINGEXACT compares without case; with no match the selection is left as it is.
    LRESULT at = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()));
    if (at >= 0) SendMessageA(combo, CB_SETCURSEL, at, 0);
  } else {
    SetWindowTextA(combo, value.c_str());
  }
}

void Toggle(HWND list, int item) {
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  // LB_GETCOUNT gives LB_ERR (negative) on failure, and then every item counts as out of range.
  if (item < 0 || item >= count) return;
  LRESULT data = SendMessageA(list, LB_GETITEMDATA, item, 0);
  SendMessageA(list, LB_SETITEMDATA, item, data != 0 ? 0 : 1);
  RECT r{};
  SendMessageA(list, LB_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
  // The rectangle is widened to 999 pixels from the item's left edge before it is invalidated.
  r.right = r.left + 999;
  InvalidateRect(list, &r, TRUE);
  PostMessageA(GetParent(list), WM_COMMAND, kRefreshCommand, -1);
}

// ---- Drawing

// A change of focus alone only draws the focus rectangle: true when that is all there was.
bool DrawnFocusOnly(const DRAWITEMSTRUCT& item) {
  // DrawFocusRect inverts, so on an ODA_FOCUS action drawing it again removes the rectangle drawn
  // before; the caller then draws nothing else.
  if (item.itemAction == ODA_DRAWENTIRE || item.itemAction == ODA_SELECT) return false;
  if (item.itemAction == ODA_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
  return true;
}

// `height` is the row height: the text starts that far right to leave a square for the box, and
// the box side is height - 5, e.g. 11 pixels for a 16-pixel row.
void DrawCheckItem(const DRAWITEMSTRUCT& item, int height) {
  if (DrawnFocusOnly(item)) return;
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  bool selected = item.itemState & ODS_SELECTED;
  COLORREF background = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  COLORREF oldText = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  COLORREF oldBack = SetBkColor(dc, background);
  std::string text = item.itemID == static_cast<UINT>(-1) ? std::string() : ItemText(item.hwndItem, static_cast<int>(item.itemID));
  size_t split = text.find('\x7F');
  std::string name = text.substr(0, split);
  std::string size = split == std::string::npos ? std::string() : text.substr(split + 1);
  SIZE extent{};
  GetTextExtentPoint32A(dc, "Ay", 2, &extent);
  int textTop = r.top + (r.bottom - r.top - extent.cy) / 2;
  // ETO_OPAQUE fills the whole row with the background, so the size text drawn next needs no
  // opaque fill of its own.
  ExtTextOutA(dc, r.left + height, textTop, ETO_OPAQUE | ETO_CLIPPED, &r, name.c_str(), static_cast<UINT>(name.size()),
              nullptr);
  if (!size.empty()) {
    RECT right = r;
    right.right -= 4;
    UINT oldAlign = SetTextAlign(dc, TA_RIGHT | TA_TOP);
    ExtTextOutA(dc, right.right, textTop, ETO_CLIPPED, &right, size.c_str(), static_cast<UINT>(size.size()), nullptr);
    SetTextAlign(dc, oldAlign);
  }
  // The box: window colour, grey outside edge at the top and left, light grey at the right
  // and bottom, black inside at the top and left.
  int side = height - 5;
  RECT box{r.left + 2, textTop + 1, r.left + 2 + side, textTop + 1 + side};
  HBRUSH window = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  FillRect(dc, &box, window);
  DeleteObject(window);
  HPEN grey = CreatePen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80));
  HPEN light = CreatePen(PS_SOLID, 1, RGB(0xC0, 0xC0, 0xC0));
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, grey);
  MoveToEx(dc, box.left, box.bottom - 1, nullptr);
  LineTo(dc, box.left, box.top);
  LineTo(dc, box.right, box.top);
  SelectObject(dc, light);
  MoveToEx(dc, box.right - 1, box.top + 1, nullptr);
  LineTo(dc, box.right - 1, box.bottom - 1);
  LineTo(dc, box.left, box.bottom - 1);
  SelectObject(dc, black);
  MoveToEx(dc, box.left + 1, box.bottom - 2, nullptr);
  LineTo(dc, box.left + 1, box.top + 1);
  LineTo(dc, box.right - 1, box.top + 1);
  // The tick is three polylines stacked one pixel apart for thickness; with side 11 the middle row
  // is y = box.top + 7, running down to x + 2 and up to x + 7.
  if (item.itemData != 0) {
    int x = box.left + 3;
    int y = box.top + side / 2 + 2;
    for (int y0 = y; y0 >= y - 2; --y0) {
      POINT mark[3] = {{x, y0}, {x + 2, y0 + 2}, {x + 7, y0 - 3}};
      Polyline(dc, mark, 3);
    }
  }
  // The old pen is selected back before the three pens are deleted, as GDI objects must not be
  // deleted while selected into a device context.
  SelectObject(dc, oldPen);
  DeleteObject(grey);
  DeleteObject(light);
  DeleteObject(black);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
}

// Draws picture `id` (16 x 16) at x, y with its pure blue pixels showing `background`.
void DrawTransparentPicture(HDC dc, int id, int x, int y, COLORREF background) {
  // The bitmap is loaded from the engine's module on every call and freed at the end.
  HBITMAP picture = LoadBitmapA(g_run.engineInstance, MAKEINTRESOURCEA(id));
  if (picture == nullptr) return;
  HDC source = CreateCompatibleDC(dc);
  HDC maskDc = CreateCompatibleDC(dc);
  HBITMAP mask = CreateBitmap(kPictureSize, kPictureSize, 1, 1, nullptr);
  HGDIOBJ oldSource = SelectObject(source, picture);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  // The mask is set where the picture is pure blue.
  SetBkColor(source, kTransparent);
  BitBlt(maskDc, 0, 0, kPictureSize, kPictureSize, source, 0, 0, SRCCOPY);
  BitBlt(dc, x, y, kPictureSize, kPictureSize, source, 0, 0, SRCCOPY);
  HBRUSH brush = CreateSolidBrush(background);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  // Black text and white background make the mask's 0 bits all zeros and its 1 bits all ones when
  // blitted into a colour context, which kMaskRop needs to paint the brush only where the mask is
  // set.
  COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
  BitBlt(dc, x, y, kPictureSize, kPictureSize, maskDc, 0, 0, kMaskRop);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  SelectObject(maskDc, oldMask);
  SelectObject(source, oldSource);
  DeleteObject(mask);
  DeleteObject(picture);
  DeleteDC(maskDc);
  DeleteDC(source);
}

// Item data packs an indent level in its low word and a picture identifier in its high word: for a
// folder, level 2 with type 11 gives a 12-pixel indent and picture 11; pictures outside the
// accepted range fall back to 10 (folders) or 3.
void DrawPictureItem(const DRAWITEMSTRUCT& item, bool folder, bool combo) {
  if (DrawnFocusOnly(item)) return;
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  bool selected = item.itemState & ODS_SELECTED;
  COLORREF background = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  HBRUSH fill = CreateSolidBrush(background);
  // The row is filled before the itemID check so an empty combo (itemID -1) still shows a clean
  // background.
  FillRect(dc, &r, fill);
  DeleteObject(fill);
  if (item.itemID == static_cast<UINT>(-1)) return;
  LRESULT length = SendMessageA(item.hwndItem, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, item.itemID, 0);
  std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  if (length > 0) SendMessageA(item.hwndItem, combo ? CB_GETLBTEXT : LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
  WORD type = HIWORD(item.itemData);
  int indent = folder ? 4 * LOWORD(item.itemData) + 4 : 0;
  int picture = folder ? (type >= 10 && type <= 12 ? type : 10) : (type >= 2 && type <= 6 ? type : 3);
  int x = r.left + indent;
  DrawTransparentPicture(dc, picture, x, r.top + (r.bottom - r.top - kPictureSize) / 2, background);
  COLORREF oldText = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  COLORREF oldBack = SetBkColor(dc, background);
  SIZE extent{};
  GetTextExtentPoint32A(dc, "Ay", 2, &extent);
  RECT textRect = r;
  textRect.left = x + kPictureSize + 4;
  ExtTextOutA(dc, textRect.left, r.top + (r.bottom - r.top - extent.cy) / 2, ETO_OPAQUE | ETO_CLIPPED, &textRect,
              text.data(), static_cast<UINT>(std::strlen(text.data())), nullptr);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
}

// False for a level outside 0..kDialogLevels - 1, when no block is loaded, or when the entry does
// not read cleanly.
bool EntryAt(int level, int index, ControlEntry* c) {
  if (level < 0 || level >= kDialogLevels || D().blockData == nullptr) return false;
  return ReadControlEntry(D().blockData, D().blockSize, D().levels[level].table, index, Languages(), Language(), c) ==
         BlockError::kNone;
}

}  // namespace

bool IsChoiceControl(const ControlEntry& c) {
  return c.kind == kControlRadioGroup || c.kind == kControlCheckGroup || c.kind == kControlCombo ||
         c.kind == kControlList;
}

void FillChoiceControl(HWND dialog, bool firstFill, const ControlEntry& c) {
  std::string value = ValueOf(VariableName(c));
  HWND control = GetDlgItem(dialog, c.first);
  // Lists get a 1023-pixel horizontal extent so items wider than the box can be scrolled to.
  if (c.kind == kControlList) SendMessageA(control, LB_SETHORIZONTALEXTENT, 1023, 0);
  // Directory browsers and drive combos are filled by their own code and return before the item
  // list is built.
  if (IsBrowser(c)) {
    FillDirectoryBrowser(dialog, firstFill, c, Expanded(c.text).c_str());
    return;
  }
  if (c.kind == kControlCombo && (c.flags & kComboDrives)) {
    // A value starting with a drive letter makes that drive current before the drive list is
    // filled from it; FillDriveList also gets the control after the combo.
    if (IsCharAlphaA(value[0]) && (value[0] | 0x20) >= 'a' && (value[0] | 0x20) <= 'z') MakeDriveCurrent(value[0]);
    FillDriveList(control, GetDlgItem(dialog, c.first + 1));
    return;
  }
  std::vector<std::string> items = IsProgramFolders(c) ? ProgramFolders() : SplitItems(Expanded(c.text).c_str());
  // The check list is subclassed on the first fill only. A single saved procedure serves all check
  // lists, and it is not overwritten with ListboxSubclassProc itself, since the subclass would
  // then call itself.
  if (firstFill && IsCheckList(c) && control != nullptr) {
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListboxSubclassProc)));
    if (previous != &ListboxSubclassProc) D().checkListProcedure = previous;
  }
  if (c.kind == kControlList) {
    SendMessageA(control, LB_RESETCONTENT, 0, 0);
    FillList(control, c, items, value);
  } else if (c.kind == kControlCombo) {
    SendMessageA(control, CB_RESETCONTENT, 0, 0);
    FillCombo(control, c, items, value);
  } else {
    FillGroup(dialog, c, items, value);
  }
}

void CollectChoiceControl(HWND dialog, const ControlEntry& c, WORD id, WORD notification) {
  if (IsBrowser(c)) {
    BrowserCommand(dialog, c, id, notification);
    return;
  }
  // A control without a variable name writes nothing back; combo boxes fall through every branch
  // below and write nothing here either.
  if (c.variable[0] == '\0' || c.variable[0] == '\x7F') return;
  std::string old = ValueOf(VariableName(c));
  if (c.kind == kControlCheckGroup) {
    // Commands from identifiers outside the group are ignored; the ticks are read stepping by 2
    // when size statics sit between the boxes.
    if (id < c.first || id >= c.end) return;
    bool sized = c.flags & kCheckGroupSizes;
    std::vector<bool> ticked;
    for (int at = 0; c.first + at < c.end; at += sized ? 2 : 1) {
      ticked.push_back(IsDlgButtonChecked(dialog, c.first + at) == BST_CHECKED);
    }
    SetValue(c, CheckGroupValue(old.c_str(), c.flags & kGroupKeepLower, ticked));
  } else if (c.kind == kControlRadioGroup) {
    int chosen = -1;
    // The first checked box wins, and -1 stands for none; the variable is written only when the
    // value changes.
    for (int at = 0; c.first + at < c.end && chosen < 0; ++at) {
      if (IsDlgButtonChecked(dialog, c.first + at) == BST_CHECKED) chosen = at;
    }
    std::string value = RadioGroupValue(old.c_str(), c.flags & kGroupKeepLower, chosen);
    if (value != old) SetValue(c, value);
  } else if (c.kind == kControlList) {
    HWND list = GetDlgItem(dialog, c.first);
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    std::vector<std::string> items;
    std::vector<bool> set;
    bool checkList = IsCheckList(c);
    for (int i = 0; i < count; ++i) {
      std::string text = ItemText(list, i);
      items.push_back(text.substr(0, text.find('\x7F')));  // a size shown beside it is no part of it
      // Check lists report their ticks from item data; other lists report selection, where
      // LB_GETSEL's negative error on single-selection lists counts as not selected.
      set.push_back(checkList ? SendMessageA(list, LB_GETITEMDATA, i, 0) != 0 : SendMessageA(list, LB_GETSEL, i, 0) > 0);
    }
    int current = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
    SetValue(c, ListValue(c.flags & kListIndexPrefix, current, c.flags & kListLetters, items, set));
  }
}

// The height is computed once and cached for the run: the larger of the dialog font's tmHeight and
// the folder bitmap's height, e.g. 13 and 16 give 16, and 16 when both are unusable.
int ListItemHeight(HWND dialog) {
  CustomDialogState& d = D();
  if (d.listItemHeight > 0) return d.listItemHeight;
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  HDC dc = GetDC(dialog);
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  int height = metrics.tmHeight;
  HBITMAP picture = LoadBitmapA(g_run.engineInstance, MAKEINTRESOURCEA(kFolderPicture));
  if (picture != nullptr) {
    BITMAP info{};
    GetObjectA(picture, sizeof info, &info);
    if (info.bmHeight > height) height = info.bmHeight;
    DeleteObject(picture);
  }
  if (height <= 0) height = kPictureSize;
  d.listItemHeight = height;
  return height;
}

// The id is matched against the level's lists: a browser's tree is the control after its first id,
// a check list is its first id; any other owner-drawn item is drawn as a picture item, as a combo
// when the control is a combo box.
void DrawChoiceItem(HWND dialog, int level, const DRAWITEMSTRUCT& item) {
  (void)dialog;
  int id = static_cast<int>(item.CtlID);
  for (int i = 0; i < D().levels[level].table.controlCount; ++i) {
    ControlEntry c;
    if (!EntryAt(level, i, &c) || c.kind != kControlList) continue;
    if (IsBrowser(c) && id == c.first + 1) return DrawPictureItem(item, true, false);
    if (IsCheckList(c) && id == c.first) return DrawCheckItem(item, ListItemHeight(dialog));
  }
  DrawPictureItem(item, false, item.CtlType == ODT_COMBOBOX);
}

// Only lists still running ListboxSubclassProc get the saved procedure back, so a list subclassed
// again by other code is left alone.
void ReleaseCheckLists(HWND dialog, int level) {
  if (D().checkListProcedure == nullptr) return;
  for (int i = 0; i < D().levels[level].table.controlCount; ++i) {
    ControlEntry c;
    if (!EntryAt(level, i, &c) || !IsCheckList(c)) continue;
    HWND list = GetDlgItem(dialog, c.first);
    if (list != nullptr && reinterpret_cast<WNDPROC>(GetWindowLongPtrA(list, GWLP_WNDPROC)) == &ListboxSubclassProc) {
      SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(D().checkListProcedure));
    }
  }
}

}  // namespace tarn

extern "C" LRESULT CALLBACK ListboxSubclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace tarn;
  CustomDialogState& d = g_run.dialogs;
  // Before ListItemHeight has run the height is taken as 16.
  int height = d.listItemHeight > 0 ? d.listItemHeight : kPictureSize;
  if (message == WM_LBUTTONDOWN) {
    int x = static_cast<short>(LOWORD(lParam));
    int y = static_cast<short>(HIWORD(lParam));
    // A click in the left `height` pixels toggles the row under it: with height 16, top index 3
    // and y 40, item 3 + 2 = 5.
    if (x < height && y >= 0) {
      int top = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
      Toggle(list, top + y / height);
    }
  } else if (message == WM_CHAR && wParam == ' ') {
    Toggle(list, static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)));
  }
  // Every message, clicks and spaces included, still goes on to the saved procedure so the list
  // keeps its normal selection and keyboard handling.
  WNDPROC previous = d.checkListProcedure;
  if (previous == nullptr) return DefWindowProcA(list, message, wParam, lParam);
  return CallWindowProcA(previous, list, message, wParam, lParam);
}
