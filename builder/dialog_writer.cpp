/*
 * Builds the byte block of a dialog set and prints a readable listing of one. The block starts
 * with a zero-filled row table of kDialogRowSize bytes per page, and each row is patched once its
 * page is placed. Each page then adds a dword-aligned in-memory dialog template, a font count, the
 * fonts, one title per language, the placement, a control table (count byte, 32-bit entry offsets,
 * entries and picture data) and the optional event list. All numbers are little-endian.
 * DumpDialogSet reads the block back through ReadDialogRow and ReadControlEntry.
 */
#include "builder/dialog_writer.h"

#include <cstdio>
#include <cstring>

#include "engine/ui/dialog_block.h"

namespace tarn {
namespace {

// Little-endian: low byte first.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void PutString(std::vector<uint8_t>& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
// Template strings are UTF-16; the builder's texts are ANSI, widened byte by byte.
void PutWide(std::vector<uint8_t>& b, const std::string& s) {
  for (unsigned char c : s) Put16(b, c);
  Put16(b, 0);
}
// Pads relative to `start`. The callers pass 0, and each template begins on a block offset that is
// a multiple of 4, so its items end up dword-aligned in the block as well.
void AlignDword(std::vector<uint8_t>& b, size_t start) {
  while ((b.size() - start) % 4 != 0) b.push_back(0);
}

// `itemCount` must equal the number of items written below. LayOutDialogSet counts them the same
// way, over every item of every control. The template title is the first language's title.
std::vector<uint8_t> Template(const DialogPage& page, int itemCount) {
  std::vector<uint8_t> t;
  Put32(t, page.style);
  Put32(t, 0);
  Put16(t, static_cast<uint16_t>(itemCount));
  Put16(t, static_cast<uint16_t>(page.x));
  Put16(t, static_cast<uint16_t>(page.y));
  Put16(t, static_cast<uint16_t>(page.cx));
  Put16(t, static_cast<uint16_t>(page.cy));
  Put16(t, 0);  // no menu
  Put16(t, 0);  // the standard dialog class
  PutWide(t, page.titles.empty() ? std::string() : page.titles[0]);
  if (page.style & kDsSetFont) {
    Put16(t, page.pointSize);
    PutWide(t, page.fontName);
  }
  for (const DialogControl& c : page.controls) {
    for (const TemplateItem& item : c.items) {
      AlignDword(t, 0);
      Put32(t, item.style);
      Put32(t, item.extendedStyle);
      Put16(t, static_cast<uint16_t>(item.x));
      Put16(t, static_cast<uint16_t>(item.y));
      Put16(t, static_cast<uint16_t>(item.cx));
      Put16(t, static_cast<uint16_t>(item.cy));
      Put16(t, item.id);
      // A nonzero ordinal is written as 0xFFFF followed by the ordinal, the form the dialog
      // manager reads as a predefined class; otherwise the class name is written as a string.
      if (item.classOrdinal != 0) {
        Put16(t, 0xFFFF);
        Put16(t, item.classOrdinal);
      } else {
        PutWide(t, item.className);
      }
      PutWide(t, item.title);
      Put16(t, 0);  // no creation data
    }
  }
  // The extra data that follows starts on a double-word boundary of the block.
  AlignDword(t, 0);
  return t;
}

// A picture's offsets are counted from the control table start. For example, with two languages
// the 11-byte header plus 8 bytes of position and 8 bytes of offsets make e.size() 27. With
// entryStart 100 and tableStart 40, the first picture lands at 100+27+0-40 = 87, and the second at
// 87 plus the first picture's size. This holds only because the caller appends `pictureData` right
// after the entry.
std::vector<uint8_t> ControlEntryBytes(const DialogControl& c, int languageCount, size_t tableStart,
                                       size_t entryStart, std::vector<uint8_t>* pictureData) {
  std::vector<uint8_t> e;
  e.push_back(c.kind);
  e.push_back(c.first);
  e.push_back(c.end);
  e.push_back(c.target);
  e.push_back(c.action);
  Put32(e, c.number);
  Put16(e, c.flags);
  if (c.kind == kControlStatic && c.action == kStaticPicture) {
    Put16(e, c.x);
    Put16(e, c.y);
    Put16(e, c.width);
    Put16(e, c.height);
    // The picture blocks follow the offsets, one per language.
    size_t offsetsAt = e.size();
    for (int i = 0; i < languageCount; ++i) Put32(e, 0);
    for (int i = 0; i < languageCount; ++i) {
      // A language with no picture of its own reuses the first language's picture.
      const std::vector<uint8_t>& p = c.pictures.at(static_cast<size_t>(i) < c.pictures.size() ? i : 0);
      Set32(e, offsetsAt + 4 * static_cast<size_t>(i),
            static_cast<uint32_t>(entryStart + e.size() + pictureData->size() - tableStart));
      pictureData->insert(pictureData->end(), p.begin(), p.end());
    }
    return e;
  }
  for (int i = 0; i < languageCount; ++i) {
    // A language with no text of its own takes the first text; no texts at all gives an empty
    // string for every language.
    PutString(e, c.texts.empty() ? std::string() : c.texts[static_cast<size_t>(i) < c.texts.size() ? i : 0]);
  }
  PutString(e, c.variable);
  switch (c.kind) {
    case kControlButton:
      PutString(e, c.value);
      Put32(e, c.normalColour);
      Put32(e, c.hoverColour);
      PutString(e, c.actionText);
      break;
    case kControlEdit:
      PutString(e, c.value);
      break;
    case kControlStatic:
      if (c.action == kStaticText) PutString(e, c.value);
      break;
    case kControlList:
      // Directory lists reserve kWorkAreaSize zero bytes for the engine, per the header.
      if (c.workArea) e.insert(e.end(), kWorkAreaSize, 0);
      break;
    default:
      break;
  }
  return e;
}

}  // namespace

// Page i becomes row i. Offsets in the row table are from the block start, while control entry
// offsets are from the page's control table. Validation runs page by page, so a throw can come
// after earlier pages have been laid out into the local block.
std::vector<uint8_t> LayOutDialogSet(const std::vector<DialogPage>& pages, int languageCount) {
  std::vector<uint8_t> block(pages.size() * kDialogRowSize, 0);
  for (size_t row = 0; row < pages.size(); ++row) {
    const DialogPage& page = pages[row];
    if (page.controls.size() > static_cast<size_t>(kMaxControls)) {
      throw std::invalid_argument("a dialog holds at most 127 controls");
    }
    int items = 0;
    for (const DialogControl& c : page.controls) {
      // An `end` of 0 stands for one past 255, so it is accepted for any nonzero `first`.
      if (c.first == 0 || (c.end != 0 && c.end <= c.first)) throw std::invalid_argument("control identifiers are 1 to 255");
      for (const TemplateItem& item : c.items) {
        if (item.id == 0 || item.id > 255) throw std::invalid_argument("control identifiers are 1 to 255");
        ++items;
      }
    }
    if (page.fonts.size() > 127) throw std::invalid_argument("a dialog has at most 127 fonts");
    while (block.size() % 4 != 0) block.push_back(0);
    size_t templateAt = block.size();
    std::vector<uint8_t> t = Template(page, items);
    block.insert(block.end(), t.begin(), t.end());
    size_t extraAt = block.size();
    // The font count is a single byte, which is why more than 127 fonts are refused above.
    block.push_back(static_cast<uint8_t>(page.fonts.size()));
    for (const auto& f : page.fonts) block.insert(block.end(), f.begin(), f.end());
    for (int i = 0; i < languageCount; ++i) {
      PutString(block, page.titles.empty() ? std::string()
                                           : page.titles[static_cast<size_t>(i) < page.titles.size() ? i : 0]);
    }
    Put16(block, page.placement);
    // Entry offsets are measured from this count byte.
    size_t tableAt = block.size();
    block.push_back(static_cast<uint8_t>(page.controls.size()));
    size_t offsetsAt = block.size();
    // Zeroed slots, each patched as its entry is placed.
    block.resize(block.size() + 4 * page.controls.size(), 0);
    for (size_t i = 0; i < page.controls.size(); ++i) {
      size_t entryAt = block.size();
      std::vector<uint8_t> pictures;
      std::vector<uint8_t> entry = ControlEntryBytes(page.controls[i], languageCount, tableAt, entryAt, &pictures);
      Set32(block, offsetsAt + 4 * i, static_cast<uint32_t>(entryAt - tableAt));
      block.insert(block.end(), entry.begin(), entry.end());
      block.insert(block.end(), pictures.begin(), pictures.end());
    }
    // An eventAt of 0 means no event list. No list can start at offset 0, because the row table is
    // there.
    int32_t eventAt = 0;
    if (!page.eventList.empty()) {
      eventAt = static_cast<int32_t>(block.size());
      block.insert(block.end(), page.eventList.begin(), page.eventList.end());
    }
    Set32(block, row * kDialogRowSize, static_cast<uint32_t>(templateAt));
    Set32(block, row * kDialogRowSize + 4, static_cast<uint32_t>(extraAt));
    Set32(block, row * kDialogRowSize + 8, static_cast<uint32_t>(eventAt));
  }
  return block;
}

// Converts points to a negative pixel height at 96 dpi, rounded to the nearest pixel: 8 points
// gives -(768+36)/72 = -11. A negative height requests character height rather than cell height.
// The LOGFONTA fields are height at 0, weight at 16, italic at 20, underline at 21, charset at 23
// and the 32-byte face at 28. At most 31 face bytes are copied, so the zeroed array keeps the
// terminator.
std::array<uint8_t, 60> MakeLogFont(const std::string& face, int points, bool bold, bool italic, bool underline) {
  std::array<uint8_t, 60> f{};
  int32_t height = -(points * 96 + 36) / 72;
  auto put = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  put(0, height);
  put(16, bold ? 700 : 400);
  f[20] = italic ? 1 : 0;
  f[21] = underline ? 1 : 0;
  f[23] = 1;  // DEFAULT_CHARSET
  std::memcpy(&f[28], face.c_str(), face.size() < 31 ? face.size() : 31);
  return f;
}

// Each row is listed until a row is damaged. A damaged control prints one line and the listing
// goes on with the next control.
std::string DumpDialogSet(const std::vector<uint8_t>& block, int languageCount) {
  static const char* kinds[] = {"static", "edit", "button", "radio-group", "check-group", "combo", "list"};
  static const char* actions[] = {"back", "finish", "next", "cancel", "help", "sub-dialog", "run", "event"};
  std::string text;
  char line[512];
  for (int row = 0;; ++row) {
    DialogRow r;
    // The number of rows is not stored: rows are read while they hold together and the
    // row table has not reached the first template.
    if ((row + 1) * kDialogRowSize > block.size()) break;
    if (row > 0) {
      DialogRow first;
      // Row 0's template offset marks where the row table ends.
      if (ReadDialogRow(block.data(), block.size(), 0, languageCount, 0, &first) == BlockError::kNone &&
          static_cast<size_t>(row) * kDialogRowSize >= first.templateOffset) {
        break;
      }
    }
    BlockError error = ReadDialogRow(block.data(), block.size(), row, languageCount, 0, &r);
    if (error != BlockError::kNone) {
      std::snprintf(line, sizeof line, "row %d: damaged (%d)\n", row, static_cast<int>(error));
      text += line;
      break;
    }
    std::snprintf(line, sizeof line, "row %d: \"%s\" placement 0x%02x, %d font(s), %d control(s)%s\n", row, r.title,
                  r.placement, r.fontCount, r.controlCount, r.eventOffset ? ", event list" : "");
    text += line;
    for (int i = 0; i < r.controlCount; ++i) {
      ControlEntry c;
      if (ReadControlEntry(block.data(), block.size(), r, i, languageCount, 0, &c) != BlockError::kNone) {
        text += "  damaged control\n";
        continue;
      }
      std::snprintf(line, sizeof line, "  %2d %-11s id %d..%d flags 0x%04x", i, kinds[c.kind], c.first, c.end - 1,
                    c.flags);
      text += line;
      if (c.isPicture()) {
        std::snprintf(line, sizeof line, " picture at %u,%u size %ux%u%s", c.x, c.y, c.width, c.height,
                      c.picture.flags & kPictureMetafile ? " metafile" : "");
        text += line;
      } else {
        std::string shown = c.text;
        for (char& ch : shown) {
          // Line breaks become '|' so each control stays on one line, and %.60s shows at most 60
          // characters.
          if (ch == '\r' || ch == '\n') ch = '|';
        }
        std::snprintf(line, sizeof line, " \"%.60s\"", shown.c_str());
        text += line;
        if (c.variable[0]) text += std::string(" variable ") + c.variable;
        if (c.kind == kControlButton) {
          std::snprintf(line, sizeof line, " %s", c.action < 8 ? actions[c.action] : "?");
          text += line;
          // Only next and sub-dialog buttons use `target`, as the row they lead to.
          if (c.action == kActionNext || c.action == kActionSubDialog) text += " row " + std::to_string(c.target);
        }
        if (c.kind == kControlEdit && (c.minimumLength() || c.maximumLength())) {
          std::snprintf(line, sizeof line, " length %u..%u", c.minimumLength(), c.maximumLength());
          text += line;
        }
      }
      text += "\n";
    }
  }
  return text;
}

}  // namespace tarn
