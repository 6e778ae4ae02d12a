// The dialog preview ("DD") a dialog editor calls: one custom dialog shown with the
// caller's messages and variables, outside any installation, driven from a test thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/dialog_writer.h"
#include "engine/entry/run_state.h"
#include "engine/ui/dialog_block.h"
#include "engine/ui/prompts.h"
#include "tests/support/screenshot.h"

namespace tarn {
namespace {

// Builds a control that owns exactly one id (first is id, end is id + 1), with one text and one
// template item placed in the dialog's units. Only edit controls get an empty template title;
// every other kind shows the text, such as "Hello %NAME%", as its title.
DialogControl Control(uint8_t kind, uint8_t id, uint16_t classOrdinal, uint32_t style, int16_t x, int16_t y,
                      int16_t cx, int16_t cy, const std::string& text) {
  DialogControl d;
  d.kind = kind;
  d.first = id;
  d.end = static_cast<uint8_t>(id + 1);
  d.texts = {text};
  TemplateItem item;
  item.classOrdinal = classOrdinal;
  item.style = style;
  item.x = x, item.y = y, item.cx = cx, item.cy = cy;
  item.id = id;
  item.title = kind == kControlEdit ? "" : text;
  d.items.push_back(item);
  return d;
}

// A greeting, the city to type, Apply (ends the dialog) and Close (gives up).
std::vector<uint8_t> PreviewSet() {
  // Apply spans 40 to 95 and Close spans 105 to 160 across the page's width of 200, with a gap of
  // 10 between them.
  DialogPage page;
  page.cx = 200;
  page.cy = 80;
  // The title depends on %NAME%. Driver looks for the window by the name already put in, "Preview
  // of Ada", so the table must hold NAME as Ada.
  page.titles = {"Preview of %NAME%"};
  page.controls.push_back(Control(kControlStatic, 10, 0x82, 0x50000000, 10, 8, 180, 12, "Hello %NAME%"));
  DialogControl city = Control(kControlEdit, 11, 0x81, 0x50810080, 10, 26, 180, 12, "%CITY%");
  // This ties the edit to CITY. The test later finds what was typed under the name "%CITY%" in the
  // caller's table.
  city.variable = "CITY";
  page.controls.push_back(city);
  DialogControl apply = Control(kControlButton, 12, 0x80, 0x50010001, 40, 56, 55, 14, "Apply");
  // The outcome tests rely on these two actions: Apply ends the dialog with the grown count, and
  // Close (kActionCancel) gives 0.
  apply.action = kActionNext;
  page.controls.push_back(apply);
  DialogControl close = Control(kControlButton, 13, 0x80, 0x50010000, 105, 56, 55, 14, "Close");
  close.action = kActionCancel;
  page.controls.push_back(close);
  return LayOutDialogSet({page}, 1);
}

// Flat tables of fixed slots: up to 525 names of 17 bytes and values of 256 bytes, where slot i
// starts at i*17 and i*256. Add fills slot count, so a name and its terminator must fit in 17
// bytes.
struct Tables {
  std::vector<char> names = std::vector<char>(525 * 17);
  std::vector<char> values = std::vector<char>(525 * 256);
  std::vector<std::string> messageTexts = std::vector<std::string>(54);
  char* messages[54] = {};
  int count = 0;
  Tables() {
    // Each pointer refers into messageTexts, which is never resized after this, so the pointers
    // stay valid as long as the Tables object lives.
    for (int i = 0; i < 54; ++i) messages[i] = messageTexts[static_cast<size_t>(i)].data();  // "": no questions
  }
  void Add(const char* name, const char* value) {
    std::strcpy(&names[static_cast<size_t>(count) * 17], name);
    std::strcpy(&values[static_cast<size_t>(count) * 256], value);
    ++count;
  }
};

// Carries what Driver saw back to the test. pressed is the id of the button Driver clicks; its
// default, 12, is Apply.
struct Seen {
  std::string greeting;
  bool pictured = false;
  int pressed = 12;
};

// Runs on its own thread while DD holds the dialog on the test thread. It polls up to 1500 times,
// 20 ms apart (about 30 s), for a visible dialog of the standard class with the finished title.
DWORD WINAPI Driver(void* p) {
  Seen& seen = *static_cast<Seen*>(p);
  HWND dialog = nullptr;
  for (int i = 0; i < 1500 && dialog == nullptr; ++i) {
    HWND w = FindWindowA("#32770", "Preview of Ada");
    if (w != nullptr && IsWindowVisible(w)) dialog = w;
    else Sleep(20);
  }
  // If the dialog never shows, Seen keeps its defaults, so the greeting and picture expectations
  // fail.
  if (dialog == nullptr) return 0;
  char text[256] = "";
  GetDlgItemTextA(dialog, 10, text, sizeof text);
  seen.greeting = text;
  // The edit must hold Paris before the click, because that text is what comes back as CITY.
  SetDlgItemTextA(dialog, 11, "Paris");
  test::PaintNow(dialog);
  RECT r;
  GetWindowRect(dialog, &r);
  const char* dir = std::getenv("TARN_ARTIFACTS");
  std::string folder = dir ? dir : "artifacts";
  CreateDirectoryA(folder.c_str(), nullptr);
  seen.pictured = test::WritePng(folder + "\\dialog_preview.png", test::ReadScreen(r));
  // Posting rather than sending keeps this thread from waiting on the dialog's thread. The
  // WM_COMMAND with BN_CLICKED matches what a real click on that button sends.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(seen.pressed, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, seen.pressed)));
  return 0;
}

// The driver thread is started before DD because DD returns only once a button ends the dialog.
// The thread is then given up to 30 s to finish.
int Preview(Tables& t, Seen& seen) {
  std::vector<uint8_t> set = PreviewSet();
  test::ScreenTurn turn;
  HANDLE thread = CreateThread(nullptr, 0, &Driver, &seen, 0, nullptr);
  int result = DD(nullptr, t.messages, 1, set.data(), t.names.data(), t.values.data(), t.count);
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
  return result;
}

TEST(DialogPreview, ShowsTheCallersDialogAndHandsBackTheGrownVariables) {
  Tables t;
  t.Add("%A%", "1");
  t.Add("%NAME%", "Ada");
  Seen seen;
  // Grown by the edit's variable and by the name of the dialog's event, which every
  // dialog sets when it opens.
  int count = Preview(t, seen);
  // 4 is the two given variables, plus CITY from the edit, plus the event name.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(seen.greeting, "Hello Ada");
  EXPECT_TRUE(seen.pictured);
  int city = -1;
  for (int i = 0; i < count && i < 525; ++i) {
    if (std::strcmp(&t.names[static_cast<size_t>(i) * 17], "%CITY%") == 0) city = i;
  }
  // The two variables given first keep slots 0 and 1, so CITY can only be at slot 2 or later.
  ASSERT_GE(city, 2);
  EXPECT_STREQ(&t.values[static_cast<size_t>(city) * 256], "Paris");
  EXPECT_EQ(g_run.host, nullptr);  // nothing of the preview stays behind
}

TEST(DialogPreview, AButtonThatGivesUpReturnsZero) {
  Tables t;
  t.Add("%NAME%", "Ada");
  Seen seen;
  // 13 is Close, whose action is kActionCancel.
  seen.pressed = 13;
  EXPECT_EQ(Preview(t, seen), 0);
}

}  // namespace
}  // namespace tarn
