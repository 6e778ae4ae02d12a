// Lays out a dialog set (the pages of a wizard, or a dialog and its sub-dialogs) into the
// block that the engine's custom-dialog step reads: row table, in-memory dialog templates
// with the window controls behind each entry, and the extra data with fonts, titles,
// placement and the control table. No Windows header: the builder runs on Linux too.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn {

// One window control of a template.
struct TemplateItem {
  uint16_t classOrdinal = 0;  // 0x80 button, 0x81 edit, 0x82 static; 0 = use className
  std::string className;
  uint32_t style = 0;
  uint32_t extendedStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t id = 0;
  std::string title;
};

// One entry of a dialog's control table and the window controls behind it.
struct DialogControl {
  uint8_t kind = 0;
  uint8_t first = 0;
  uint8_t end = 0;  // one past the last identifier; 0 after identifier 255
  uint8_t target = 0;
  uint8_t action = 0;
  uint32_t number = 0;
  uint16_t flags = 0;
  std::vector<std::string> texts;  // one per language
  std::string variable;
  std::string value;               // buttons: value string; edits: file; size displays: path variable
  uint32_t normalColour = 0, hoverColour = 0;
  std::string actionText;
  bool workArea = false;           // directory browsers: 256 bytes for the engine
  // Pictures: position and size in dialog units, one block per language (flags byte and
  // a graphic data block, or flags with bit 0 and a metafile).
  uint16_t x = 0, y = 0, width = 0, height = 0;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<TemplateItem> items;
};

struct DialogPage {
  uint32_t style = 0x80C800C0;  // popup, caption, system menu, modal frame, DS_SETFONT
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string fontName = "MS Sans Serif";
  uint16_t pointSize = 8;
  std::vector<std::array<uint8_t, 60>> fonts;  // LOGFONTA records
  std::vector<std::string> titles;             // one per language
  uint16_t placement = 0;
  std::vector<DialogControl> controls;
  std::vector<uint8_t> eventList;              // empty = none
};

// Lays the pages out in order (page i is row i). Throws std::invalid_argument when a page
// breaks a limit the engine relies on (more than 127 controls, an identifier outside 1..255).
std::vector<uint8_t> LayOutDialogSet(const std::vector<DialogPage>& pages, int languageCount);

// A LOGFONTA record for `face` at `points` (96 dots per inch), bold when asked.
std::array<uint8_t, 60> MakeLogFont(const std::string& face, int points, bool bold, bool italic, bool underline);

// A readable listing of a dialog set block: one line per page and per control.
std::string DumpDialogSet(const std::vector<uint8_t>& block, int languageCount);

}  // namespace tarn
