#include "builder/stub_resources.h"

#include <algorithm>
#include <cstring>

namespace tarn {
namespace {

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

std::vector<uint8_t> Utf16(const std::string& text) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t unit) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    if (extra > 0 && i + extra >= text.size()) break;  // a cut sequence at the end
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      put(0xD800 + (code >> 10));
      put(0xDC00 + (code & 0x3FF));
    } else {
      put(code);
    }
  }
  return out;
}

// The place of `needle` in `bytes`, or npos.
size_t Find(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& needle) {
  auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

bool FillText(std::vector<uint8_t>* stub, const std::string& name, const std::string& value) {
  std::vector<uint8_t> marker = Utf16("@TARN:" + name + "@");
  size_t at = Find(*stub, marker);
  if (at == std::string::npos || at + 2 * (kStubTextSlot + 1) > stub->size()) return false;
  std::vector<uint8_t> text = Utf16(value);
  // A text that does not fit is cut, never in the middle of a surrogate pair.
  size_t units = std::min(text.size() / 2, kStubTextSlot);
  if (units > 0 && units < text.size() / 2 && (text[2 * units - 1] & 0xFC) == 0xD8) --units;
  std::fill(stub->begin() + static_cast<long>(at), stub->begin() + static_cast<long>(at + 2 * kStubTextSlot), 0);
  std::copy(text.begin(), text.begin() + static_cast<long>(2 * units), stub->begin() + static_cast<long>(at));
  return true;
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void VersionNumbers(const std::string& text, uint16_t numbers[4]) {
  std::fill(numbers, numbers + 4, 0);
  size_t part = 0;
  uint32_t value = 0;
  for (size_t i = 0; i <= text.size() && part < 4; ++i) {
    char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), 65535);
    } else if (c == '.' || i == text.size()) {
      numbers[part++] = static_cast<uint16_t>(value);
      value = 0;
    } else {
      break;  // "2.1 beta": the numbers before the first other character
    }
  }
  if (part < 4 && value != 0) numbers[part] = static_cast<uint16_t>(value);
}

std::string FillStubResources(std::vector<uint8_t>* stub, const SetupIdentity& id) {
  std::string description = id.description.empty() ? (id.product.empty() ? "Setup" : id.product + " Setup") : id.description;
  const std::pair<const char*, std::string> texts[] = {
      {"CompanyName", id.company},         {"FileDescription", description}, {"FileVersion", id.productVersion},
      {"ProductName", id.product},         {"ProductVersion", id.productVersion},
      {"LegalCopyright", id.copyright}};
  for (const auto& t : texts) {
    if (!FillText(stub, t.first, t.second)) return std::string("no slot for the version text ") + t.first;
  }
  // The numbers of the fixed part: file and product version.
  std::vector<uint8_t> signature = {0xBD, 0x04, 0xEF, 0xFE};
  size_t fixed = Find(*stub, signature);
  if (fixed == std::string::npos || fixed + 24 > stub->size()) return "no fixed version information";
  static_assert(kFixedInfoSignature == 0xFEEF04BD);
  uint16_t n[4];
  VersionNumbers(id.productVersion, n);
  uint32_t ms = (static_cast<uint32_t>(n[0]) << 16) | n[1], ls = (static_cast<uint32_t>(n[2]) << 16) | n[3];
  uint8_t* p = stub->data() + fixed;
  PutU32(p + 8, ms);
  PutU32(p + 12, ls);
  PutU32(p + 16, ms);
  PutU32(p + 20, ls);
  // The manifest's level: the slot holds the longest word; a shorter one is padded with
  // blanks after its closing quote, where the XML allows them.
  const std::string slot = "level=\"requireAdministrator\"";
  size_t level = Find(*stub, std::vector<uint8_t>(slot.begin(), slot.end()));
  if (level == std::string::npos) return "no manifest";
  std::string wanted = "level=\"" + id.executionLevel + "\"";
  if (wanted.size() > slot.size()) return "execution level too long";
  wanted.resize(slot.size(), ' ');
  std::copy(wanted.begin(), wanted.end(), stub->begin() + static_cast<long>(level));
  return "";
}

namespace {

constexpr uint32_t kIconGroup = 108;
constexpr uint32_t kTypeIcon = 3;
constexpr uint32_t kTypeGroupIcon = 14;

// Little-endian reads that fail (return false) outside the buffer.
struct Bytes {
  const std::vector<uint8_t>& b;
  bool U16(size_t at, uint32_t* v) const {
    if (at > b.size() || b.size() - at < 2) return false;
    *v = b[at] | (b[at + 1] << 8);
    return true;
  }
  bool U32(size_t at, uint32_t* v) const {
    if (at > b.size() || b.size() - at < 4) return false;
    *v = static_cast<uint32_t>(b[at]) | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
    return true;
  }
};

// The stub's resource section, walked far enough to find one resource's data.
class ResourceView {
 public:
  explicit ResourceView(const std::vector<uint8_t>& image) : image_(image), r_{image} {
    uint32_t pe = 0, sections = 0, optionalSize = 0, rva = 0;
    if (!r_.U32(0x3C, &pe) || !r_.U16(pe + 6, &sections) || !r_.U16(pe + 20, &optionalSize)) return;
    sectionTable_ = pe + 24 + optionalSize;
    sectionCount_ = sections;
    if (optionalSize < 96 + 3 * 8 || !r_.U32(pe + 24 + 96 + 2 * 8, &rva) || rva == 0) return;
    ok_ = Offset(rva, &root_);
  }
  bool ok() const { return ok_; }

  // File offset of an address of the loaded image.
  bool Offset(uint32_t rva, size_t* offset) const {
    for (uint32_t i = 0; i < sectionCount_; ++i) {
      size_t s = sectionTable_ + 40 * static_cast<size_t>(i);
      uint32_t virtualSize = 0, address = 0, rawSize = 0, raw = 0;
      if (!r_.U32(s + 8, &virtualSize) || !r_.U32(s + 12, &address) || !r_.U32(s + 16, &rawSize) ||
          !r_.U32(s + 20, &raw)) {
        return false;
      }
      if (rva >= address && rva - address < std::max(virtualSize, rawSize) && rva - address < rawSize) {
        *offset = static_cast<size_t>(raw) + (rva - address);
        return *offset < image_.size();
      }
    }
    return false;
  }

  // The data entry of resource type/id (first language): its file offset, where its data
  // starts in the file, and its size.
  bool Find(uint32_t type, uint32_t id, size_t* entry, size_t* data, uint32_t* size) const {
    size_t level = 0;
    if (!ok_ || !Child(0, type, &level) || !Child(level, id, &level)) return false;
    uint32_t count = 0, first = 0;
    if (!r_.U16(root_ + level + 14, &count) || count == 0 || !r_.U32(root_ + level + 16 + 4, &first)) return false;
    if (first & 0x80000000u) return false;
    *entry = root_ + first;
    uint32_t rva = 0;
    return r_.U32(*entry, &rva) && r_.U32(*entry + 4, size) && Offset(rva, data) && *data + *size <= image_.size();
  }

 private:
  // The subdirectory of the entry with this id in the directory at `directory`.
  bool Child(size_t directory, uint32_t id, size_t* child) const {
    uint32_t named = 0, ids = 0;
    if (!r_.U16(root_ + directory + 12, &named) || !r_.U16(root_ + directory + 14, &ids)) return false;
    for (uint32_t i = 0; i < named + ids; ++i) {
      uint32_t name = 0, target = 0;
      size_t e = root_ + directory + 16 + 8 * static_cast<size_t>(i);
      if (!r_.U32(e, &name) || !r_.U32(e + 4, &target)) return false;
      if (name == id && (target & 0x80000000u)) {
        *child = target & 0x7FFFFFFFu;
        return *child != directory;
      }
    }
    return false;
  }

  const std::vector<uint8_t>& image_;
  Bytes r_;
  size_t sectionTable_ = 0;
  uint32_t sectionCount_ = 0;
  size_t root_ = 0;
  bool ok_ = false;
};

}  // namespace

std::string ReplaceStubIcon(std::vector<uint8_t>* stub, const std::vector<uint8_t>& ico) {
  Bytes in{ico};
  uint32_t reserved = 1, type = 0, count = 0;
  if (!in.U16(0, &reserved) || !in.U16(2, &type) || !in.U16(4, &count) || reserved != 0 || type != 1 || count == 0) {
    return "is not an .ico file";
  }
  ResourceView view(*stub);
  size_t groupEntry = 0, group = 0;
  uint32_t groupSize = 0, slots = 0;
  if (!view.Find(kTypeGroupIcon, kIconGroup, &groupEntry, &group, &groupSize) || !Bytes{*stub}.U16(group + 4, &slots) ||
      groupSize < 6 + 14 * slots) {
    return "the stub has no icon to replace";
  }
  struct Slot {
    uint32_t id;
    size_t entry, data;
    uint32_t capacity;
  };
  std::vector<Slot> free;
  for (uint32_t i = 0; i < slots; ++i) {
    uint32_t id = 0;
    Slot slot{};
    Bytes{*stub}.U16(group + 6 + 14 * i + 12, &id);
    if (!view.Find(kTypeIcon, id, &slot.entry, &slot.data, &slot.capacity)) return "the stub's icon is damaged";
    slot.id = id;
    free.push_back(slot);
  }
  // The images, largest first, each into the smallest free slot that holds it.
  struct Image {
    size_t header;
    uint32_t size, offset;
  };
  std::vector<Image> images;
  for (uint32_t i = 0; i < count; ++i) {
    Image image{6 + 16 * static_cast<size_t>(i), 0, 0};
    if (!in.U32(image.header + 8, &image.size) || !in.U32(image.header + 12, &image.offset) ||
        image.offset > ico.size() || ico.size() - image.offset < image.size || image.size == 0) {
      return "is a damaged .ico file";
    }
    images.push_back(image);
  }
  std::stable_sort(images.begin(), images.end(), [](const Image& a, const Image& b) { return a.size > b.size; });
  std::sort(free.begin(), free.end(), [](const Slot& a, const Slot& b) { return a.capacity < b.capacity; });
  uint32_t placed = 0;
  for (const Image& image : images) {
    auto slot = std::find_if(free.begin(), free.end(), [&](const Slot& s) { return s.capacity >= image.size; });
    if (slot == free.end()) continue;
    std::copy(ico.begin() + image.offset, ico.begin() + image.offset + image.size,
              stub->begin() + static_cast<long>(slot->data));
    PutU32(stub->data() + slot->entry + 4, image.size);
    // The group's entry: the image's size, colours, planes and bits, its byte count, the slot's id.
    uint8_t* g = stub->data() + group + 6 + 14 * placed;
    std::copy(ico.begin() + static_cast<long>(image.header), ico.begin() + static_cast<long>(image.header) + 12, g);
    PutU32(g + 8, image.size);
    g[12] = static_cast<uint8_t>(slot->id);
    g[13] = static_cast<uint8_t>(slot->id >> 8);
    free.erase(slot);
    ++placed;
  }
  if (placed == 0) return "has no image small enough for setup.exe (the largest may have 65536 bytes)";
  (*stub)[group + 4] = static_cast<uint8_t>(placed);
  (*stub)[group + 5] = static_cast<uint8_t>(placed >> 8);
  PutU32(stub->data() + groupEntry + 4, 6 + 14 * placed);
  return "";
}

}  // namespace tarn
