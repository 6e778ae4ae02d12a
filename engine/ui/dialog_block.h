// The dialog-set block: the bytes the builder lays out for a group of related dialogs
// (the pages of a wizard, or a dialog and its sub-dialogs), and the one reader over it.
//
// Layout (little-endian, offsets from the start of the block unless stated):
//   row table at 0, 12 bytes a row: int32 template offset, int32 extra-data offset,
//     int32 event-list offset (0 or negative = none);
//   template: an in-memory dialog template from its offset up to the extra-data offset;
//   extra data: int8 font count, count x 60-byte LOGFONTA, one zero-terminated title per
//     language, uint16 placement code, then the control table: int8 count and count x
//     int32 offsets of the control entries, relative to the control table's start;
//   control entry: an 11-byte header (kind, first id, end id, target/options,
//     action/subtype, uint32 number, uint16 flags), then per-kind data.
//
// Every offset, count and string is checked against the block's size: a block that does
// not hold together is refused as a whole, so that the dialog code never reads outside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

constexpr size_t kDialogRowSize = 12;
constexpr size_t kControlHeaderSize = 11;
constexpr size_t kLogFontSize = 60;
constexpr size_t kPictureFieldsOffset = 11;   // four uint16: x, y, width, height (dialog units)
constexpr size_t kPictureOffsetsOffset = 19;  // int32 per language
constexpr size_t kWorkAreaSize = 256;         // directory browser's default path area
constexpr size_t kGraphicPrefixSize = 10;
constexpr int kMaxControls = 127;

enum ControlKind : uint8_t {
  kControlStatic = 0,
  kControlEdit = 1,
  kControlButton = 2,
  kControlRadioGroup = 3,
  kControlCheckGroup = 4,
  kControlCombo = 5,
  kControlList = 6,
};

enum ButtonAction : uint8_t {
  kActionBack = 0,
  kActionFinish = 1,
  kActionNext = 2,
  kActionCancel = 3,
  kActionHelp = 4,
  kActionSubDialog = 5,
  kActionRunProgram = 6,
  kActionEvent = 7,
};

// Static subtypes (the action byte of a static).
constexpr uint8_t kStaticText = 0;
constexpr uint8_t kStaticPicture = 2;
constexpr uint8_t kStaticFrame = 3;
constexpr uint8_t kStaticFrameAlso = 4;
// Option bits of a static (the target byte).
constexpr uint8_t kStaticShortenPath = 0x02;

// Flag bits of a control entry, per kind.
constexpr uint16_t kButtonLeaveUnchecked = 0x0001;
constexpr uint16_t kButtonTextLink = 0x0002;
constexpr uint16_t kEditRichText = 0x0001;
constexpr uint16_t kListModeMask = 0x0003;
constexpr uint16_t kListDirectoryBrowser = 0x0002;
constexpr uint16_t kListProgramFolders = 0x0001;   // list mode 1
constexpr uint16_t kListCheckList = 0x0003;        // list mode 3
constexpr uint16_t kComboProgramFolders = 0x0001;
constexpr uint16_t kComboDrives = 0x0002;
constexpr uint16_t kCheckGroupSizes = 0x0002;      // a size static after every box
constexpr uint16_t kGroupKeepLower = 0x0004;       // radio and check-box groups
constexpr uint16_t kListLetters = 0x0004;
constexpr uint16_t kComboSelectItem = 0x0004;
constexpr uint16_t kBrowserKeepLast = 0x0008;
constexpr uint16_t kListMultiple = 0x0010;
constexpr uint16_t kCheckListSizes = 0x0040;
constexpr uint16_t kListIndexPrefix = 0x0080;
constexpr uint16_t kValueDestinationDirectory = 0x0400;
constexpr uint16_t kValueWarnExisting = 0x0800;
constexpr uint16_t kHoveredMark = 0x0080;  // run time only: a text link under the cursor

// Picture block flags.
constexpr uint8_t kPictureMetafile = 0x01;
constexpr uint8_t kPictureDoubleSize = 0x02;

// Template style of a page shown inside the wizard frame: child, visible. The template's
// own DS_SETFONT bit is kept, since it says whether a font record follows in the template.
constexpr uint32_t kPageStyle = 0x50000000;
constexpr uint32_t kDsSetFont = 0x40;

enum class BlockError : uint8_t {
  kNone,
  kRow,           // the row lies outside the block
  kTemplate,      // template offsets out of order or outside, or the template malformed
  kExtraData,     // fonts, titles or placement run past the block
  kControlTable,  // the table's offsets run past the block
  kControl,       // a control entry or its data runs past the block, or its ids are wrong
};

struct DialogRow {
  uint32_t templateOffset = 0;
  uint32_t templateSize = 0;   // extra-data offset - template offset, > 0
  uint32_t extraOffset = 0;
  int32_t eventOffset = 0;     // 0 = no event list; else inside the block
  int fontCount = 0;
  const uint8_t* fonts = nullptr;  // fontCount x 60 bytes
  const char* title = "";          // the current language's title
  uint16_t placement = 0;
  uint32_t tableOffset = 0;        // control table start, from the block start
  int controlCount = 0;            // 0..127
};

struct PictureBlock {
  uint8_t flags = 0;
  const uint8_t* data = nullptr;  // metafile bits, or the graphic data block
  uint32_t size = 0;              // bytes of data
};

struct ControlEntry {
  uint32_t offset = 0;  // of the entry, from the block start
  uint8_t kind = 0;
  uint8_t first = 0;
  uint16_t end = 0;     // one past the last identifier (256 when the byte is 0 after id 255)
  uint8_t target = 0;   // buttons: target row; statics: option bits
  uint8_t action = 0;   // buttons: action; statics: subtype
  uint32_t number = 0;  // buttons: help context; edits: minimum (low 16) and maximum (high 16) length
  uint16_t flags = 0;
  const char* text = "";      // this language's text; for groups and lists the item list
  const char* variable = "";  // variable name, optionally followed by 0x7F and size expressions
  // Buttons: value string, colours of a text link and the action string.
  // Edits: the file name. Statics of subtype 0: the path variable of the size display.
  const char* value = "";
  uint32_t normalColour = 0;
  uint32_t hoverColour = 0;
  const char* actionText = "";
  // Directory browsers: the work area for the expanded default path (at most 256 bytes;
  // fewer when the block ends sooner) and its size.
  uint32_t workAreaOffset = 0;
  uint32_t workAreaSize = 0;
  // Pictures.
  uint16_t x = 0, y = 0, width = 0, height = 0;
  PictureBlock picture;

  uint16_t minimumLength() const { return static_cast<uint16_t>(number & 0xFFFF); }
  uint16_t maximumLength() const { return static_cast<uint16_t>(number >> 16); }
  uint8_t fontIndex() const { return static_cast<uint8_t>(flags >> 8); }
  bool isPicture() const { return kind == kControlStatic && action == kStaticPicture; }
};

// Reads row `row`. `language` is 0-based among `languageCount` (at least 1).
BlockError ReadDialogRow(const uint8_t* block, size_t size, int row, int languageCount, int language,
                         DialogRow* out);

// Reads control `index` (0 .. controlCount - 1) of a row read from the same block.
BlockError ReadControlEntry(const uint8_t* block, size_t size, const DialogRow& row, int index, int languageCount,
                            int language, ControlEntry* out);

// Reads the row and every one of its controls: kNone when the whole row holds together.
BlockError CheckDialogRow(const uint8_t* block, size_t size, int row, int languageCount, int language);

// Whether `size` bytes at `t` are a well-formed in-memory dialog template (DLGTEMPLATE form)
// whose items all lie inside it.
bool DialogTemplateSound(const uint8_t* t, size_t size);

// Whether an item of a sound template has the window class `name` (ASCII, case ignored).
bool TemplateHasClass(const uint8_t* t, size_t size, const char* name);

// A copy of a sound template in which every "RICHEDIT" item is a plain edit control: a
// dialog still opens where the rich-text library is missing.
std::vector<uint8_t> TemplateWithPlainEdits(const uint8_t* t, size_t size);

// A graphic data block (10-byte prefix and a device-independent bitmap) whose header,
// colour table and pixel bits lie inside `size` bytes. `bitsOffset` receives the offset of
// the pixel bits from the start of the bitmap header.
bool GraphicBlockSound(const uint8_t* data, size_t size, uint32_t* bitsOffset);

}  // namespace tarn
