// The dialog-set block as the builder lays it out and the engine reads it back, damaged
// blocks refused as a whole, and the text rules of custom dialogs.
#include "engine/ui/dialog_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "builder/dialog_writer.h"
#include "engine/ui/dialog_rules.h"
#include "engine/ui/screen_rules.h"

namespace tarn {
namespace {

// A 4 x 2 8-bit .BMP file as a graphic data block.
std::vector<uint8_t> SmallGraphic() {
  // The buffer is a 14-byte file header, a 40-byte info header, a two-entry colour table of 4
  // bytes each and two 4-byte pixel rows, 70 bytes in all. That size fits the single low byte
  // written at f[2].
  std::vector<uint8_t> f(14 + 40 + 4 * 2 + 4 * 2, 0);
  f[0] = 'B', f[1] = 'M';
  f[2] = static_cast<uint8_t>(f.size());
  // The pixel data starts right after both headers and the colour table.
  f[10] = 14 + 40 + 8;
  // These are the standard info-header fields: header size 40, width 4, height 2, one plane, 8
  // bits per pixel and 2 colours used.
  f[14] = 40, f[18] = 4, f[22] = 2, f[26] = 1, f[28] = 8, f[46] = 2;
  return GraphicBlockFromBmp(f);
}

// Style 0x50000000 is WS_CHILD | WS_VISIBLE. Ordinals 0x80, 0x81 and 0x82 are the predefined
// button, edit and static classes.
TemplateItem Item(uint16_t ordinal, uint16_t id, const char* title) {
  TemplateItem i;
  i.classOrdinal = ordinal;
  i.style = 0x50000000;
  i.cx = 50;
  i.cy = 12;
  i.id = id;
  i.title = title;
  return i;
}

// Two pages in two languages: a welcome page with a text, a picture, an edit and a Next
// button to row 1; a second page with a Back button.
std::vector<DialogPage> TwoPages() {
  DialogPage welcome;
  welcome.cx = 300, welcome.cy = 200;
  welcome.titles = {"Welcome", "Willkommen"};
  welcome.placement = 0x33;
  welcome.fonts.push_back(MakeLogFont("Arial", 14, true, false, false));
  DialogControl text;
  text.kind = kControlStatic;
  // first and end bound the control's identifiers with end excluded, so each of these controls
  // owns exactly one identifier.
  text.first = 10, text.end = 11;
  text.flags = 0x0100;  // font 1
  text.texts = {"Hello %NAME%", "Hallo %NAME%"};
  text.variable = "100 A\t0X 50";
  text.value = "DEST";
  text.items = {Item(0x82, 10, "")};
  DialogControl picture;
  picture.kind = kControlStatic;
  picture.action = kStaticPicture;
  picture.first = 11, picture.end = 12;
  picture.x = 1, picture.y = 2, picture.width = 60, picture.height = 120;
  std::vector<uint8_t> block = SmallGraphic();
  // Each picture is a flags byte followed by the graphic block. The German copy is flagged
  // kPictureDoubleSize, which lets the test tell the two copies apart when reading back.
  std::vector<uint8_t> english{0}, german{kPictureDoubleSize};
  english.insert(english.end(), block.begin(), block.end());
  german.insert(german.end(), block.begin(), block.end());
  picture.pictures = {english, german};
  picture.items = {Item(0x82, 11, "")};
  DialogControl edit;
  edit.kind = kControlEdit;
  edit.first = 12, edit.end = 13;
  // The maximum length goes in the high 16 bits and the minimum in the low 16 bits, read back as
  // 200 and 3.
  edit.number = (200u << 16) | 3;
  edit.flags = kValueDestinationDirectory;
  edit.texts = {"C:\\App"};
  edit.variable = "DEST";
  edit.value = "%SRC%\\LICENSE.TXT";
  edit.items = {Item(0x81, 12, "")};
  DialogControl next;
  next.kind = kControlButton;
  next.first = 13, next.end = 14;
  next.action = kActionNext;
  next.target = 1;
  next.texts = {"Next >", "Weiter >"};
  next.variable = "DIR";
  next.value = "N";
  next.normalColour = 0xFF, next.hoverColour = 0xFF00;
  next.items = {Item(0x80, 13, "Next >")};
  welcome.controls = {text, picture, edit, next};
  welcome.eventList = {1, 2, 3};

  DialogPage second;
  second.cx = 300, second.cy = 200;
  second.titles = {"Second"};
  // Copying next reuses its items and colours, so only the action, the target and the text change.
  DialogControl back = next;
  back.action = kActionBack;
  back.target = 0;
  back.texts = {"< Back"};
  second.controls = {back};
  return {welcome, second};
}

TEST(DialogBlock, WhatTheBuilderLaysOutReadsBack) {
  // The 2 is the language count. Every Check, Read call after it passes the row, the language
  // count and the language index in that order.
  std::vector<uint8_t> block = LayOutDialogSet(TwoPages(), 2);
  ASSERT_EQ(CheckDialogRow(block.data(), block.size(), 0, 2, 1), BlockError::kNone);
  ASSERT_EQ(CheckDialogRow(block.data(), block.size(), 1, 2, 0), BlockError::kNone);

  DialogRow row;
  ASSERT_EQ(ReadDialogRow(block.data(), block.size(), 0, 2, 1, &row), BlockError::kNone);
  EXPECT_STREQ(row.title, "Willkommen");
  EXPECT_EQ(row.placement, 0x33);
  EXPECT_EQ(row.fontCount, 1);
  // Offset 28 is where LOGFONTA keeps its face name.
  EXPECT_STREQ(reinterpret_cast<const char*>(row.fonts + 28), "Arial");
  EXPECT_EQ(row.controlCount, 4);
  ASSERT_GT(row.eventOffset, 0);
  // The event list's first byte is the 1 from welcome.eventList.
  EXPECT_EQ(block[static_cast<size_t>(row.eventOffset)], 1);

  ControlEntry c;
  ASSERT_EQ(ReadControlEntry(block.data(), block.size(), row, 0, 2, 1, &c), BlockError::kNone);
  EXPECT_EQ(c.kind, kControlStatic);
  EXPECT_STREQ(c.text, "Hallo %NAME%");
  EXPECT_STREQ(c.variable, "100 A\t0X 50");
  EXPECT_STREQ(c.value, "DEST");
  EXPECT_EQ(c.fontIndex(), 1);

  // Read in language 1, the picture entry carries the German copy's flags byte.
  ASSERT_EQ(ReadControlEntry(block.data(), block.size(), row, 1, 2, 1, &c), BlockError::kNone);
  ASSERT_TRUE(c.isPicture());
  EXPECT_EQ(c.width, 60);
  EXPECT_EQ(c.picture.flags, kPictureDoubleSize);  // the German picture
  EXPECT_TRUE(GraphicBlockSound(c.picture.data, c.picture.size, nullptr));

  // The edit has only one text, yet reading it in language 0 returns that text.
  ASSERT_EQ(ReadControlEntry(block.data(), block.size(), row, 2, 2, 0, &c), BlockError::kNone);
  EXPECT_EQ(c.kind, kControlEdit);
  EXPECT_EQ(c.minimumLength(), 3);
  EXPECT_EQ(c.maximumLength(), 200);
  EXPECT_STREQ(c.text, "C:\\App");  // one text serves both languages
  EXPECT_STREQ(c.value, "%SRC%\\LICENSE.TXT");

  ASSERT_EQ(ReadControlEntry(block.data(), block.size(), row, 3, 2, 0, &c), BlockError::kNone);
  EXPECT_EQ(c.action, kActionNext);
  EXPECT_EQ(c.target, 1);
  EXPECT_STREQ(c.value, "N");
  EXPECT_EQ(c.hoverColour, 0xFF00u);
  EXPECT_EQ(c.first, 13);
  EXPECT_EQ(c.end, 14);
  // The row gives the template's offset and size, so the template can be checked on its own.
  EXPECT_TRUE(DialogTemplateSound(block.data() + row.templateOffset, row.templateSize));

  std::string dump = DumpDialogSet(block, 2);
  EXPECT_NE(dump.find("row 1: \"Second\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("next row 1"), std::string::npos) << dump;
}

// Every cut of a good block is refused or read inside its bytes (the sanitizers watch
// the reads); the whole block is read.
TEST(DialogBlock, EveryCutIsRefusedOrReadInside) {
  // Results are ignored here; the test only needs every cut length to be handled without reading
  // outside the copy.
  std::vector<uint8_t> block = LayOutDialogSet(TwoPages(), 2);
  for (size_t cut = 0; cut < block.size(); ++cut) {
    // An exact-size copy: a read past its end is a sanitizer failure.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[cut ? cut : 1]);
    if (cut) std::memcpy(exact.get(), block.data(), cut);
    CheckDialogRow(exact.get(), cut, 0, 2, 1);
    CheckDialogRow(exact.get(), cut, 1, 2, 0);
  }
  // The last row ends the block: any cut of it is refused.
  DialogRow row;
  ASSERT_EQ(ReadDialogRow(block.data(), block.size(), 1, 2, 0, &row), BlockError::kNone);
  // Every cut that starts at the last row's template, up to one byte short of the full block, must
  // be refused, because that row runs to the block's end.
  for (size_t cut = row.templateOffset; cut < block.size(); ++cut) {
    EXPECT_NE(CheckDialogRow(block.data(), cut, 1, 2, 0), BlockError::kNone) << cut;
  }
}

void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

TEST(DialogBlock, DamagedFieldsAreRefused) {
  const std::vector<uint8_t> good = LayOutDialogSet(TwoPages(), 2);
  DialogRow row;
  // The cases below show the row header's first three 32-bit fields as the template, extra data
  // and event list offsets.
  ASSERT_EQ(ReadDialogRow(good.data(), good.size(), 0, 2, 0, &row), BlockError::kNone);
  // At the control table, one count byte is followed by a 4-byte offset per control. That is why
  // table + 1 + 4 * 4 reaches the first entry's kind byte, with its first identifier one byte
  // later.
  const size_t extra = row.extraOffset, table = row.tableOffset;
  const int32_t size = static_cast<int32_t>(good.size());
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    BlockError expected;
  } cases[] = {
      {"template after the extra data", [&](auto& b) { Put32(b, 0, static_cast<int32_t>(extra) + 4); }, BlockError::kTemplate},
      {"empty template", [&](auto& b) { Put32(b, 0, static_cast<int32_t>(extra)); }, BlockError::kTemplate},
      {"negative template offset", [&](auto& b) { Put32(b, 0, -8); }, BlockError::kTemplate},
      {"extra data past the end", [&](auto& b) { Put32(b, 4, size); }, BlockError::kTemplate},
      {"event list past the end", [&](auto& b) { Put32(b, 8, size + 100); }, BlockError::kRow},
      {"template claims more items", [&](auto& b) { b[row.templateOffset + 8] = 200; }, BlockError::kTemplate},
      {"extended template form", [&](auto& b) { Put32(b, row.templateOffset, static_cast<int32_t>(0xFFFF0001)); }, BlockError::kTemplate},
      {"negative font count", [&](auto& b) { b[extra] = 0x80; }, BlockError::kExtraData},
      {"more fonts than bytes", [&](auto& b) { b[extra] = 0x7F; }, BlockError::kExtraData},
      {"negative control count", [&](auto& b) { b[table] = 0xFF; }, BlockError::kControlTable},
      {"control entry past the end", [&](auto& b) { Put32(b, table + 1, size); }, BlockError::kControl},
      {"negative control entry", [&](auto& b) { Put32(b, table + 1, -4); }, BlockError::kControl},
      {"identifier 0", [&](auto& b) { b[table + 1 + 4 * 4 + 1] = 0; }, BlockError::kControl},
      {"unknown kind", [&](auto& b) { b[table + 1 + 4 * 4] = 9; }, BlockError::kControl},
  };
  // Each case damages a fresh copy of the good block, so only one field is wrong at a time.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.damage(b);
    EXPECT_EQ(CheckDialogRow(b.data(), b.size(), 0, 2, 0), c.expected) << c.what;
  }
  EXPECT_EQ(CheckDialogRow(good.data(), good.size(), 2, 2, 0), BlockError::kTemplate);   // reads row 2 from the template
  EXPECT_EQ(CheckDialogRow(good.data(), good.size(), 500, 2, 0), BlockError::kRow);
  EXPECT_EQ(CheckDialogRow(good.data(), good.size(), 0, 2, 2), BlockError::kRow);        // no third language
}

TEST(DialogBlock, GraphicBlocksAreCheckedAgainstTheirSize) {
  std::vector<uint8_t> g = SmallGraphic();
  uint32_t bits = 0;
  ASSERT_TRUE(GraphicBlockSound(g.data(), g.size(), &bits));
  // The value is the 40-byte info header plus the 8-byte colour table.
  EXPECT_EQ(bits, 40u + 8u);
  EXPECT_FALSE(GraphicBlockSound(g.data(), g.size() - 1, nullptr));  // pixel bits cut
  std::vector<uint8_t> wide = g;
  // The info header starts at offset 10 of the graphic block, so its width field sits at 10 + 4.
  wide[10 + 4] = 200;  // 200 pixels wide with 8 bytes of bits
  EXPECT_FALSE(GraphicBlockSound(wide.data(), wide.size(), nullptr));
  std::vector<uint8_t> colours = g;
  colours[10 + 32] = 255;  // 255 colours used: the table would run into the bits
  EXPECT_FALSE(GraphicBlockSound(colours.data(), colours.size(), nullptr));
  std::vector<uint8_t> header = g;
  header[10] = 200;  // header larger than the block
  EXPECT_FALSE(GraphicBlockSound(header.data(), header.size(), nullptr));
}

// Without the rich-text library a rich edit becomes a plain edit in the copy shown.
TEST(DialogBlock, RichEditsBecomePlainEditsInTheCopy) {
  std::vector<DialogPage> pages = TwoPages();
  // An ordinal of 0 together with a class name makes the item use the named "RichEdit" class.
  TemplateItem rich = Item(0, 40, "");
  rich.className = "RichEdit";
  pages[1].controls[0].items.push_back(rich);
  pages[1].controls[0].items.push_back(Item(0x80, 41, "after"));
  std::vector<uint8_t> block = LayOutDialogSet(pages, 2);
  DialogRow row;
  ASSERT_EQ(ReadDialogRow(block.data(), block.size(), 1, 2, 0, &row), BlockError::kNone);
  const uint8_t* t = block.data() + row.templateOffset;
  // The search matches "RICHEDIT" against the stored "RichEdit", so the class match ignores case.
  ASSERT_TRUE(TemplateHasClass(t, row.templateSize, "RICHEDIT"));
  // The class name string is replaced by the 4-byte edit ordinal FFFF 0081, which is why the copy
  // comes out shorter.
  std::vector<uint8_t> plain = TemplateWithPlainEdits(t, row.templateSize);
  EXPECT_TRUE(DialogTemplateSound(plain.data(), plain.size()));
  EXPECT_FALSE(TemplateHasClass(plain.data(), plain.size(), "RICHEDIT"));
  EXPECT_LT(plain.size(), row.templateSize);
  const uint8_t edit[4] = {0xFF, 0xFF, 0x81, 0x00};
  EXPECT_NE(std::search(plain.begin(), plain.end(), edit, edit + 4), plain.end());
  // The item after it is still read: its title survives the move.
  const uint8_t after[] = {'a', 0, 'f', 0, 't', 0, 'e', 0, 'r', 0};
  EXPECT_NE(std::search(plain.begin(), plain.end(), after, after + sizeof after), plain.end());
  EXPECT_FALSE(TemplateHasClass(block.data() + row.templateOffset, row.templateSize, "LISTBOX"));
}

TEST(DialogBlock, LimitsTheEngineReliesOnAreRefusedByTheWriter) {
  std::vector<DialogPage> pages = TwoPages();
  // Since 0xFF reads as a negative count, the count is a signed byte and 128 controls cannot be
  // stored.
  pages[1].controls.assign(128, pages[1].controls[0]);
  EXPECT_THROW(LayOutDialogSet(pages, 2), std::invalid_argument);
  pages = TwoPages();
  // An identifier of 0 is one the engine refuses in the block, so the writer rejects it before
  // laying out the set.
  pages[0].controls[0].first = 0;
  EXPECT_THROW(LayOutDialogSet(pages, 2), std::invalid_argument);
}

// The function trims blanks and drops a trailing backslash. A path without a root gets the default
// drive, and a bare root shrinks to its drive.
TEST(DialogRules, NormaliseDirectory) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  C:\\Apps\\New\\  ", "C:\\Apps\\New"},
      {"C:Apps", "C:\\Apps"},
      {"\\Apps", "D:\\Apps"},
      {"Apps\\Tool", "D:\\Apps\\Tool"},
      {"\\\\server\\share\\x\\", "\\\\server\\share\\x"},
      {"C:\\", "C:"},
      {"C:", "C:"},
      {"", "D:"},
      {"\\", "D:"},
  };
  // The arguments are the default drive 'D' and a 256-byte buffer.
  for (const Case& c : cases) EXPECT_EQ(NormaliseDirectory(c.in, 'D', 256), c.out) << c.in;
  // A full value that grows by "D:\" is cut to the buffer, never past it.
  std::string full(255, 'a');
  // Adding "D:\" to 255 characters gives 258, which is cut back to the 255 that fit beside the
  // zero.
  std::string normalised = NormaliseDirectory(full.c_str(), 'D', 256);
  EXPECT_EQ(normalised.size(), 255u);
  EXPECT_EQ(normalised.substr(0, 4), "D:\\a");
}

// "\\\\srv\\share" is 2 + 3 + 1 + 5 = 11 characters. A server without a share counts 5, and a
// relative path has no root.
TEST(DialogRules, DirectoryRoots) {
  std::map<std::string, size_t> cases = {
      {"C:\\x", 2}, {"c:", 2}, {"\\\\srv\\share\\dir", 11}, {"\\\\srv\\share", 11}, {"\\\\srv", 5}, {"dir", 0}};
  for (const auto& [path, length] : cases) EXPECT_EQ(DirectoryRootLength(path.c_str()), length) << path;
}

TEST(DialogRules, ShortenPathUntilItFits) {
  auto within = [](size_t n) { return [n](const std::string& s) { return s.size() <= n; }; };
  // The full 29-character path fits within 40, so it is left as it is.
  EXPECT_EQ(ShortenPath("C:\\Program Files\\Tarn\\App\\bin", within(40)), "C:\\Program Files\\Tarn\\App\\bin");
  // Folders after the root fold into "..." from the left until the text fits:
  // "C:\...\Tarn\App\bin" is 19 characters, which is within 22.
  EXPECT_EQ(ShortenPath("C:\\Program Files\\Tarn\\App\\bin", within(22)), "C:\\...\\Tarn\\App\\bin");
  // Components of 3 characters or fewer stay; then the end is cut.
  EXPECT_EQ(ShortenPath("C:\\Program Files\\Tarn\\App\\bin", within(16)), "C:\\...\\App\\bin");
  // "C:\...\Ap..." is 2 + 1 + 3 + 1 + 2 + 3 = 12 characters.
  EXPECT_EQ(ShortenPath("C:\\Program Files\\Tarn\\App\\bin", within(12)), "C:\\...\\Ap...");
  // Texts that cannot shrink further end the loop instead of spinning.
  EXPECT_EQ(ShortenPath("...", within(1)), "...");
  // A text that cannot fit shrinks down to the bare "...".
  EXPECT_EQ(ShortenPath("ab", within(1)), "...");
  EXPECT_EQ(ShortenPath("", [](const std::string&) { return false; }), "...");
}

TEST(DialogRules, SizeExpressions) {
  std::map<std::string, std::string> values = {{"PARTS", "AC"}, {"MORE", "b"}};
  auto valueOf = [&](const std::string& name) { return values[name]; };
  int64_t base = -1;
  // Expressions combine fixed figures with figures counted only when the variable's value holds
  // the given letter.
  EXPECT_EQ(SizeExpressionTotal("", valueOf, &base, nullptr), 0);
  EXPECT_EQ(SizeExpressionTotal("500", valueOf, &base, nullptr), 500);
  EXPECT_EQ(base, 500);
  EXPECT_EQ(SizeExpressionTotal("500 PARTS\t100 0A 20 0B 30 0C 40", valueOf, &base, nullptr), 660);
  // The value of MORE is "b" at index 1, so "1b" adds 5 while "1B" does not: 10 + 5 = 15.
  EXPECT_EQ(SizeExpressionTotal("10 PARTS MORE\t1b 5 1B 7", valueOf, nullptr, nullptr), 15);
  EXPECT_EQ(SizeExpressionTotal("10 PARTS\t5 3A 9", valueOf, nullptr, nullptr), 15);  // index past the names: 9 not added
  EXPECT_EQ(SizeExpressionTotal("10 PARTS\t0X\t0A 1 2 3", valueOf, nullptr, nullptr), 13);
  // Figures beyond reason are capped, never wrapped.
  EXPECT_EQ(SizeExpressionTotal("99999999999999999999999 X\t99999999999999999999", valueOf, nullptr, nullptr),
            int64_t{1} << 40);
  const char* end = nullptr;
  // The string is split so that the hex escape does not absorb the following "9".
  const char* two = "7\x7F" "9";
  // The total stops at the 0x7F separator, and end is left pointing just past it.
  EXPECT_EQ(SizeExpressionTotal(two, valueOf, nullptr, &end), 7);
  EXPECT_STREQ(end, "9");
  EXPECT_STREQ(NthSizeExpression("VAR\x7F" "1\x7F" "2", 1), "2");
  // The first field is the variable name; a text with no field after it holds no expression.
  EXPECT_EQ(NthSizeExpression("VAR", 0), nullptr);
}

TEST(DialogRules, BackStackDropsItsOldestRowWhenFull) {
  BackStack stack;
  uint8_t row = 0;
  EXPECT_FALSE(stack.Pop(&row));
  // Six more pushes than kDepth drop the six oldest rows, 0 through 5.
  for (int i = 0; i < BackStack::kDepth + 6; ++i) stack.Push(static_cast<uint8_t>(i));
  EXPECT_EQ(stack.depth(), BackStack::kDepth);
  for (int i = BackStack::kDepth + 5; i >= 6; --i) {
    ASSERT_TRUE(stack.Pop(&row));
    EXPECT_EQ(row, i);
  }
  EXPECT_FALSE(stack.Pop(&row));
}

TEST(DialogRules, SideBitmapMarginsNeverNegative) {
  int mx = -1, my = -1;
  SideBitmapMargins(true, 100, 200, 300, 326, &mx, &my);
  EXPECT_EQ(mx, 50);
  EXPECT_EQ(my, 100);
  // Margins that would come out negative are clamped to 0.
  SideBitmapMargins(true, 100, 200, 100, 100, &mx, &my);  // small dialog base units
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
  SideBitmapMargins(false, 100, 200, 300, 326, &mx, &my);
  EXPECT_EQ(mx, 0);
}

}  // namespace
}  // namespace tarn
