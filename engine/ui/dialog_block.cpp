/*
 * Reads and checks the archive's dialog block. The block holds fixed-size rows, and each row
 * points to a dialog template, an extra-data area (fonts, a per-language title, a placement word
 * and a control table) and an optional event list. Reader walks a byte range little-endian and
 * latches a failure flag, so after the first overrun every read yields 0 or "" and callers test
 * ok() once. DialogTemplateSound proves a classic template lies inside its range, and WalkItems
 * repeats that walk to find or rewrite items of a named class. CheckDialogRow reads a row and then
 * each of its control entries, stopping at the first error.
 */
#include "engine/ui/dialog_block.h"

#include <cstring>

namespace tarn {
namespace {

// These decoders read without bounds checks, so callers must already know the bytes are present.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// A bounded walk over a range of the block.
class Reader {
 public:
  // A start position past the end makes the reader fail from the outset, so every later read
  // returns 0 or "".
  Reader(const uint8_t* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos), ok_(pos <= size) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t left() const { return ok_ ? size_ - pos_ : 0; }
  // Comparing n with size_ - pos_ avoids overflowing pos_ + n. For example, with size 10 and pos
  // 8, Need(4) fails because 4 > 2, and ok_ then stays false.
  bool Need(size_t n) {
    if (!ok_ || n > size_ - pos_) ok_ = false;
    return ok_;
  }
  uint8_t Byte() {
    if (!Need(1)) return 0;
    return data_[pos_++];
  }
  uint16_t Word() {
    if (!Need(2)) return 0;
    uint16_t v = U16(data_ + pos_);
    pos_ += 2;
    return v;
  }
  uint32_t Dword() {
    if (!Need(4)) return 0;
    uint32_t v = U32(data_ + pos_);
    pos_ += 4;
    return v;
  }
  void Skip(size_t n) {
    if (Need(n)) pos_ += n;
  }
  // A zero-terminated string that ends inside the range; "" when it does not.
  const char* String() {
    if (!ok_) return "";
    // The search for the terminator is limited to the rest of the range, so an unterminated string
    // fails the reader instead of running past the block.
    const void* zero = std::memchr(data_ + pos_, 0, size_ - pos_);
    if (zero == nullptr) {
      ok_ = false;
      return "";
    }
    const char* s = reinterpret_cast<const char*>(data_ + pos_);
    pos_ = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data_) + 1;
    return s;
  }
  // One string per language; returns the chosen one.
  const char* PerLanguage(int languageCount, int language) {
    // Every language's string is read so that the position ends after the last one. For example,
    // with 3 languages and language 1, the second string is returned and the reader stops after
    // the third.
    const char* chosen = "";
    for (int i = 0; i < languageCount; ++i) {
      const char* s = String();
      if (i == language) chosen = s;
    }
    return chosen;
  }
  // A template's name or ordinal field: 0, 0xFFFF and an ordinal, or a UTF-16 string.
  void NameOrOrdinal() {
    // 0 means no field, and 0xFFFF is followed by one ordinal word. Any other first word is the
    // first character of a zero-terminated UTF-16 string.
    uint16_t w = Word();
    if (w == 0xFFFF) Word();
    else if (w != 0) WideString();
  }
  void WideString() {
    while (ok_ && Word() != 0) {
    }
  }
  void AlignDword() {
    // Alignment is counted from the start of data_. For example, position 5 becomes 8, and 8 stays
    // 8.
    size_t aligned = (pos_ + 3) & ~static_cast<size_t>(3);
    if (aligned > size_) ok_ = false;
    else pos_ = aligned;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  bool ok_;
};

bool ValidLanguage(int languageCount, int language) {
  return languageCount >= 1 && language >= 0 && language < languageCount;
}

// Walks a sound template item by item, copying it to `out` (when given) with every item
// of class `name` turned into the edit ordinal; returns whether an item had that class.
bool WalkItems(const uint8_t* t, size_t size, const char* name, std::vector<uint8_t>* out) {
  // The header walk mirrors DialogTemplateSound.
  Reader r(t, size, 0);
  uint32_t style = r.Dword();
  r.Dword();
  uint16_t items = r.Word();
  r.Skip(8);
  r.NameOrOrdinal();
  r.NameOrOrdinal();
  r.WideString();
  if (style & kDsSetFont) {
    r.Word();
    r.WideString();
  }
  if (!r.ok()) return false;
  // The header is copied verbatim up to the first item.
  if (out) out->assign(t, t + r.pos());
  bool found = false;
  for (uint16_t i = 0; i < items && r.ok(); ++i) {
    r.AlignDword();
    // The output is padded separately because a replaced class name changes the item's length, so
    // the output's alignment can drift from the input's.
    if (out) {
      while (out->size() % 4) out->push_back(0);
    }
    size_t fixedAt = r.pos();
    // These are the 18 fixed bytes of an item: style, extended style, x, y, cx, cy and id.
    r.Skip(18);
    if (!r.ok()) return false;
    if (out) out->insert(out->end(), t + fixedAt, t + fixedAt + 18);
    size_t classAt = r.pos();
    r.NameOrOrdinal();
    if (!r.ok()) return false;
    bool match = false;
    // Only string class names are compared, so an ordinal class never matches.
    if (U16(t + classAt) != 0xFFFF && U16(t + classAt) != 0) {
      size_t n = std::strlen(name);
      // The string's byte span, terminator included, must equal 2*(n+1). For "RICHEDIT", n is 8,
      // so 18 bytes are required.
      match = (r.pos() - classAt) == 2 * (n + 1);
      for (size_t k = 0; match && k < n; ++k) {
        uint16_t ch = U16(t + classAt + 2 * k);
        uint16_t want = static_cast<uint8_t>(name[k]);
        // ASCII letters are upper-cased on both sides, so "RichEdit" matches "RICHEDIT".
        if (ch >= 'a' && ch <= 'z') ch = static_cast<uint16_t>(ch - 32);
        if (want >= 'a' && want <= 'z') want = static_cast<uint16_t>(want - 32);
        match = ch == want;
      }
    }
    found = found || match;
    if (out) {
      if (match) {
        // 0xFFFF followed by ordinal 0x0081, the predefined edit class.
        const uint8_t edit[4] = {0xFF, 0xFF, 0x81, 0x00};
        out->insert(out->end(), edit, edit + 4);
      } else {
        out->insert(out->end(), t + classAt, t + r.pos());
      }
    }
    // The title and the creation data (extra bytes, counted by the word) are copied unchanged.
    size_t restAt = r.pos();
    r.NameOrOrdinal();
    uint16_t extra = r.Word();
    r.Skip(extra);
    if (!r.ok()) return false;
    if (out) out->insert(out->end(), t + restAt, t + r.pos());
  }
  return found;
}

}  // namespace

bool TemplateHasClass(const uint8_t* t, size_t size, const char* name) {
  return DialogTemplateSound(t, size) && WalkItems(t, size, name, nullptr);
}

std::vector<uint8_t> TemplateWithPlainEdits(const uint8_t* t, size_t size) {
  std::vector<uint8_t> out;
  // An unsound template is returned as an unchanged copy.
  if (!DialogTemplateSound(t, size)) return std::vector<uint8_t>(t, t + size);
  // The found flag is ignored. Bytes after the last item are not copied into out.
  WalkItems(t, size, "RICHEDIT", &out);
  return out;
}

bool DialogTemplateSound(const uint8_t* t, size_t size) {
  Reader r(t, size, 0);
  uint32_t style = r.Dword();
  // A high word of 0xFFFF marks the extended template form, which this walk does not parse.
  if (!r.ok() || (style >> 16) == 0xFFFF) return false;  // the extended form is not used
  r.Dword();                                             // extended style
  uint16_t items = r.Word();
  r.Skip(8);  // x, y, cx, cy
  r.NameOrOrdinal();  // menu
  r.NameOrOrdinal();  // class
  r.WideString();     // title
  if (style & kDsSetFont) {
    r.Word();
    r.WideString();
  }
  // The loop stops at the first failure, and the result reports it.
  for (uint16_t i = 0; i < items && r.ok(); ++i) {
    r.AlignDword();
    r.Skip(18);  // style, extended style, x, y, cx, cy, id
    r.NameOrOrdinal();  // class
    r.NameOrOrdinal();  // title
    uint16_t extra = r.Word();
    r.Skip(extra);
  }
  return r.ok();
}

bool GraphicBlockSound(const uint8_t* data, size_t size, uint32_t* bitsOffset) {
  // The prefix is followed by at least a 12-byte core header.
  if (size < kGraphicPrefixSize + 12) return false;
  uint16_t prefixWidth = U16(data), prefixHeight = U16(data + 2);
  // This is the offset of the pixel bits counted from the start of the header, so it must cover
  // the header and the colour table.
  int32_t headerAndColours = I32(data + 4);
  const uint8_t* h = data + kGraphicPrefixSize;
  size_t dibSize = size - kGraphicPrefixSize;
  uint32_t headerSize = U32(h);
  int64_t width, height;
  uint32_t bitCount, compression = 0, usedColours = 0, entrySize;
  // A 12-byte core header has 16-bit sizes and 3-byte colour entries. Any other header must be at
  // least 40 bytes and fit the data.
  if (headerSize == 12) {
    width = U16(h + 4);
    height = U16(h + 6);
    bitCount = U16(h + 10);
    entrySize = 3;
  } else {
    if (headerSize < 40 || headerSize > dibSize) return false;
    width = I32(h + 4);
    height = I32(h + 8);
    bitCount = U16(h + 14);
    compression = U32(h + 16);
    usedColours = U32(h + 32);
    entrySize = 4;
  }
  // A negative height marks a top-down bitmap, so only its magnitude is checked.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || prefixWidth > width || prefixHeight > height) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return false;
  if (headerAndColours < static_cast<int32_t>(headerSize) || static_cast<size_t>(headerAndColours) > dibSize) return false;
  // At 8 bits or fewer, the colour count is the used-colours field or 2^bitCount, and core headers
  // always carry a full table. For example, a core header at 8 bpp gives 12 + 256*3 = 780.
  uint64_t colours = bitCount <= 8 ? (usedColours != 0 ? usedColours : (1u << bitCount)) : usedColours;
  if (headerSize == 12 && bitCount <= 8) colours = 1u << bitCount;
  uint64_t tableEnd = headerSize + colours * entrySize + (compression == 3 ? 12 : 0);
  // Compression 3 adds 12 bytes of masks after the header. A header of 52 bytes or more holds the
  // masks itself, so the table-end check is skipped for it.
  if (tableEnd > static_cast<uint64_t>(headerAndColours) && !(compression == 3 && headerSize >= 52)) return false;
  uint64_t bitsRoom = dibSize - static_cast<size_t>(headerAndColours);
  if (compression == 0 || compression == 3) {
    // Rows are rounded up to 4 bytes. For example, width 10 at 24 bpp gives (240+31)/32 = 8
    // dwords, or 32 bytes per row.
    uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
    if (stride * static_cast<uint64_t>(height) > bitsRoom) return false;
  } else if (compression == 1 || compression == 2) {
    // Compressions 1 and 2 are sized only by the image-size field, which must be nonzero and fit
    // after the offset.
    uint32_t sizeImage = U32(h + 20);
    if (sizeImage == 0 || sizeImage > bitsRoom) return false;
  } else {
    return false;
  }
  if (bitsOffset != nullptr) *bitsOffset = static_cast<uint32_t>(headerAndColours);
  return true;
}

BlockError ReadDialogRow(const uint8_t* block, size_t size, int row, int languageCount, int language,
                         DialogRow* out) {
  *out = DialogRow{};
  if (block == nullptr || row < 0 || !ValidLanguage(languageCount, language)) return BlockError::kRow;
  // 64-bit arithmetic keeps row*kDialogRowSize from overflowing.
  uint64_t rowOffset = static_cast<uint64_t>(row) * kDialogRowSize;
  if (rowOffset + kDialogRowSize > size) return BlockError::kRow;
  const uint8_t* r = block + rowOffset;
  int32_t templateOffset = I32(r), extraOffset = I32(r + 4), eventOffset = I32(r + 8);
  // The template runs up to the start of the extra data, so extraOffset must exceed templateOffset
  // and lie inside the block.
  if (templateOffset < 0 || extraOffset <= templateOffset || static_cast<size_t>(extraOffset) >= size) {
    return BlockError::kTemplate;
  }
  out->templateOffset = static_cast<uint32_t>(templateOffset);
  out->extraOffset = static_cast<uint32_t>(extraOffset);
  out->templateSize = out->extraOffset - out->templateOffset;
  if (!DialogTemplateSound(block + out->templateOffset, out->templateSize)) return BlockError::kTemplate;
  // A zero or negative event offset leaves eventOffset at its default.
  if (eventOffset > 0) {
    if (static_cast<size_t>(eventOffset) >= size) return BlockError::kRow;
    out->eventOffset = eventOffset;
  }

  Reader x(block, size, out->extraOffset);
  // The count byte is signed, so values above 127 read as negative and are rejected.
  int8_t fonts = static_cast<int8_t>(x.Byte());
  if (!x.ok() || fonts < 0) return BlockError::kExtraData;
  out->fontCount = fonts;
  out->fonts = block + x.pos();
  x.Skip(static_cast<size_t>(fonts) * kLogFontSize);
  out->title = x.PerLanguage(languageCount, language);
  out->placement = x.Word();
  if (!x.ok()) return BlockError::kExtraData;

  // tableOffset points at the count byte, and entry offsets are measured from it, which is why
  // entries are found at table+1+4*index.
  out->tableOffset = static_cast<uint32_t>(x.pos());
  int8_t count = static_cast<int8_t>(x.Byte());
  if (!x.ok() || count < 0) return BlockError::kControlTable;
  x.Skip(static_cast<size_t>(count) * 4);
  if (!x.ok()) return BlockError::kControlTable;
  out->controlCount = count;
  return BlockError::kNone;
}

BlockError ReadControlEntry(const uint8_t* block, size_t size, const DialogRow& row, int index, int languageCount,
                            int language, ControlEntry* out) {
  *out = ControlEntry{};
  if (index < 0 || index >= row.controlCount || !ValidLanguage(languageCount, language)) return BlockError::kControl;
  const uint8_t* table = block + row.tableOffset;
  int32_t relative = I32(table + 1 + 4 * index);
  if (relative < 0) return BlockError::kControl;
  uint64_t entry = static_cast<uint64_t>(row.tableOffset) + static_cast<uint32_t>(relative);
  if (entry + kControlHeaderSize > size) return BlockError::kControl;
  const uint8_t* e = block + entry;
  out->offset = static_cast<uint32_t>(entry);
  out->kind = e[0];
  out->first = e[1];
  // An end byte of 0 stands for 256. first must be nonzero and below end, so a range like [1,256)
  // is allowed.
  out->end = e[2] == 0 ? 256 : e[2];
  out->target = e[3];
  out->action = e[4];
  out->number = U32(e + 5);
  out->flags = U16(e + 9);
  if (out->kind > kControlList || out->first == 0 || out->end <= out->first) return BlockError::kControl;

  Reader r(block, size, static_cast<size_t>(entry) + kControlHeaderSize);
  if (out->isPicture()) {
    out->x = r.Word();
    out->y = r.Word();
    out->width = r.Word();
    out->height = r.Word();
    int32_t pictureRelative = 0;
    // One picture offset is stored per language, and all of them are read so that a short entry
    // fails.
    for (int i = 0; i < languageCount; ++i) {
      int32_t v = static_cast<int32_t>(r.Dword());
      if (i == language) pictureRelative = v;
    }
    if (!r.ok() || pictureRelative < 0) return BlockError::kControl;
    uint64_t picture = static_cast<uint64_t>(row.tableOffset) + static_cast<uint32_t>(pictureRelative);
    if (picture >= size) return BlockError::kControl;
    Reader p(block, size, static_cast<size_t>(picture));
    out->picture.flags = p.Byte();
    // A metafile is stored as a dword length followed by its bytes. Otherwise the rest of the
    // block is taken as a prefixed bitmap and checked.
    if (out->picture.flags & kPictureMetafile) {
      uint32_t bytes = p.Dword();
      if (!p.ok() || bytes == 0 || bytes > p.left()) return BlockError::kControl;
      out->picture.data = block + p.pos();
      out->picture.size = bytes;
    } else {
      if (!p.ok()) return BlockError::kControl;
      out->picture.data = block + p.pos();
      out->picture.size = static_cast<uint32_t>(p.left());
      if (!GraphicBlockSound(out->picture.data, out->picture.size, nullptr)) return BlockError::kControl;
    }
    return BlockError::kNone;
  }

  out->text = r.PerLanguage(languageCount, language);
  out->variable = r.String();
  switch (out->kind) {
    case kControlButton:
      out->value = r.String();
      out->normalColour = r.Dword();
      out->hoverColour = r.Dword();
      out->actionText = r.String();
      break;
    case kControlEdit:
      out->value = r.String();
      break;
    case kControlStatic:
      if (out->action == kStaticText) out->value = r.String();
      break;
    case kControlList:
      if ((out->flags & kListModeMask) == kListDirectoryBrowser) {
        // An entry with no byte left fails the reader here, so the function returns kControl.
        if (!r.Need(1)) break;
        out->workAreaOffset = static_cast<uint32_t>(r.pos());
        // The work area is clamped to what remains of the block, up to kWorkAreaSize.
        out->workAreaSize = static_cast<uint32_t>(r.left() < kWorkAreaSize ? r.left() : kWorkAreaSize);
      }
      break;
    default:
      break;
  }
  return r.ok() ? BlockError::kNone : BlockError::kControl;
}

// A row passes only if its header and every one of its control entries read without error for the
// given language.
BlockError CheckDialogRow(const uint8_t* block, size_t size, int row, int languageCount, int language) {
  DialogRow r;
  BlockError error = ReadDialogRow(block, size, row, languageCount, language, &r);
  if (error != BlockError::kNone) return error;
  for (int i = 0; i < r.controlCount; ++i) {
    ControlEntry c;
    error = ReadControlEntry(block, size, r, i, languageCount, language, &c);
    if (error != BlockError::kNone) return error;
  }
  return BlockError::kNone;
}

}  // namespace tarn
