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
constexpr uint32_t kLargestIconImage = 1 << 20;  // far above a 256 x 256 image in true colour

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

// Room for `extra` more bytes at the end of the stub's resource section: the section grows,
// and the sections after it (the relocations, whose contents name no place of their own)
// move down in the file and in the loaded image. The new room's file offset and address.
// False when the stub is laid out otherwise (a section after the resources that is not
// movable, a signature, fields out of the file).
bool GrowResourceSection(std::vector<uint8_t>* stub, uint32_t extra, size_t* offset, uint32_t* rva) {
  Bytes r{*stub};
  uint32_t pe = 0, sectionCount = 0, optionalSize = 0, sectionAlign = 0, fileAlign = 0, dirCount = 0, resource = 0;
  if (!r.U32(0x3C, &pe) || !r.U16(pe + 6, &sectionCount) || !r.U16(pe + 20, &optionalSize)) return false;
  const size_t opt = static_cast<size_t>(pe) + 24, table = opt + optionalSize;
  if (optionalSize < 96 + 8 * 5 + 8 || !r.U32(opt + 32, &sectionAlign) || !r.U32(opt + 36, &fileAlign) ||
      !r.U32(opt + 92, &dirCount) || dirCount < 6 || optionalSize < 96 + 8 * dirCount || !r.U32(opt + 96 + 16, &resource) ||
      sectionAlign == 0 || fileAlign == 0 || (sectionAlign & (sectionAlign - 1)) != 0 ||
      (fileAlign & (fileAlign - 1)) != 0 || table + 40 * static_cast<size_t>(sectionCount) > stub->size()) {
    return false;
  }
  uint32_t certificate = 0;
  if (r.U32(opt + 96 + 4 * 8, &certificate) && certificate != 0) return false;  // signed: the signature would break
  struct Section {
    uint32_t virtualSize, address, rawSize, raw;
  };
  auto read = [&](uint32_t i, Section* x) {
    size_t at = table + 40 * static_cast<size_t>(i);
    return r.U32(at + 8, &x->virtualSize) && r.U32(at + 12, &x->address) && r.U32(at + 16, &x->rawSize) &&
           r.U32(at + 20, &x->raw);
  };
  uint32_t index = sectionCount;
  Section res{};
  for (uint32_t i = 0; i < sectionCount; ++i) {
    Section x{};
    if (!read(i, &x)) return false;
    if (resource >= x.address && resource - x.address < x.virtualSize) {
      index = i;
      res = x;
    }
  }
  if (index == sectionCount || res.raw > stub->size() || stub->size() - res.raw < res.rawSize) return false;
  auto alignUp = [](uint64_t v, uint32_t a) { return (v + a - 1) & ~static_cast<uint64_t>(a - 1); };
  const uint64_t start = alignUp(res.virtualSize, 8);  // the new room, from the section's start
  const uint64_t newVirtual = start + extra;
  const uint64_t newRaw = alignUp(newVirtual, fileAlign);
  if (newRaw > 0x10000000u) return false;
  const uint64_t rawDelta = newRaw > res.rawSize ? newRaw - res.rawSize : 0;
  const uint64_t virtualEnd = alignUp(res.address + newVirtual, sectionAlign);
  // Only relocations may follow, and each follows the last in the file and in memory.
  uint64_t virtualDelta = 0;
  for (uint32_t i = index + 1; i < sectionCount; ++i) {
    Section x{};
    char name[9] = {};
    std::memcpy(name, stub->data() + table + 40 * static_cast<size_t>(i), 8);
    if (!read(i, &x) || std::strcmp(name, ".reloc") != 0 || x.raw < res.raw + res.rawSize || x.address < res.address) {
      return false;
    }
    if (i == index + 1 && virtualEnd > x.address) virtualDelta = virtualEnd - x.address;
  }
  // The bytes in the file after the resource section's data move down by rawDelta.
  const size_t insertAt = res.raw + res.rawSize;
  stub->insert(stub->begin() + static_cast<long>(insertAt), static_cast<size_t>(rawDelta), 0);
  uint8_t* image = stub->data();
  auto put = [&](size_t at, uint64_t v) { PutU32(image + at, static_cast<uint32_t>(v)); };
  const size_t resHeader = table + 40 * static_cast<size_t>(index);
  put(resHeader + 8, newVirtual);
  put(resHeader + 16, newRaw);
  uint64_t imageEnd = res.address + newVirtual;
  for (uint32_t i = index + 1; i < sectionCount; ++i) {
    Section x{};
    read(i, &x);
    size_t at = table + 40 * static_cast<size_t>(i);
    put(at + 12, x.address + virtualDelta);
    if (x.rawSize != 0) put(at + 20, x.raw + rawDelta);
    // A data directory that points into the moved section moves with it.
    for (uint32_t d = 0; d < dirCount; ++d) {
      uint32_t dirRva = 0;
      r.U32(opt + 96 + 8 * d, &dirRva);
      if (d != 4 && dirRva >= x.address && dirRva - x.address < std::max(x.virtualSize, x.rawSize)) {
        put(opt + 96 + 8 * d, dirRva + virtualDelta);
      }
    }
    imageEnd = std::max<uint64_t>(imageEnd, x.address + virtualDelta + x.virtualSize);
  }
  uint32_t initialized = 0, resourceSize = 0;
  r.U32(opt + 8, &initialized);
  r.U32(opt + 96 + 2 * 8 + 4, &resourceSize);
  put(opt + 8, initialized + rawDelta);
  put(opt + 56, alignUp(imageEnd, sectionAlign));             // SizeOfImage
  put(opt + 96 + 2 * 8 + 4, resourceSize + (newVirtual - res.virtualSize));
  put(opt + 64, 0);                                          // no checksum: it no longer holds
  *offset = res.raw + static_cast<size_t>(start);
  *rva = res.address + static_cast<uint32_t>(start);
  return true;
}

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
  // Each image, largest first, takes the smallest free slot that holds it; an image that
  // no free slot holds takes the largest free slot's entry with room of its own at the end
  // of the resources. When the slots run out, the remaining images are left out.
  struct Placement {
    const Image* image;
    size_t slot;  // index into `free`
    bool ownRoom;
    uint32_t roomStart;  // from the start of the new room
  };
  std::vector<Placement> plan;
  std::vector<bool> taken(free.size(), false);
  uint32_t room = 0;
  for (const Image& image : images) {
    size_t chosen = free.size(), largest = free.size();
    for (size_t i = 0; i < free.size(); ++i) {
      if (taken[i]) continue;
      largest = i;  // sorted by capacity: the last free one is the largest
      if (chosen == free.size() && free[i].capacity >= image.size) chosen = i;
    }
    if (largest == free.size()) break;
    if (chosen != free.size()) {
      plan.push_back({&image, chosen, false, 0});
      taken[chosen] = true;
      continue;
    }
    if (image.size > kLargestIconImage) return "has an image larger than setup.exe takes (1 MiB)";
    plan.push_back({&image, largest, true, room});
    taken[largest] = true;
    room += (image.size + 7) & ~7u;
    if (room > 4 * kLargestIconImage) return "has more large images than setup.exe takes";
  }
  size_t roomOffset = 0;
  uint32_t roomRva = 0;
  if (room != 0) {
    if (!GrowResourceSection(stub, room, &roomOffset, &roomRva)) return "the stub cannot take a larger icon";
    // The file moved: every place taken before is found again.
    ResourceView moved(*stub);
    for (Slot& slot : free) {
      if (!moved.Find(kTypeIcon, slot.id, &slot.entry, &slot.data, &slot.capacity)) return "the stub's icon is damaged";
    }
    if (!moved.Find(kTypeGroupIcon, kIconGroup, &groupEntry, &group, &groupSize)) return "the stub's icon is damaged";
  }
  uint32_t placed = 0;
  for (const Placement& p : plan) {
    const Image& image = *p.image;
    Slot* slot = &free[p.slot];
    if (p.ownRoom) {
      slot->data = roomOffset + p.roomStart;
      PutU32(stub->data() + slot->entry, roomRva + p.roomStart);
    }
    std::copy(ico.begin() + image.offset, ico.begin() + image.offset + image.size,
              stub->begin() + static_cast<long>(slot->data));
    PutU32(stub->data() + slot->entry + 4, image.size);
    // The group's entry: the image's size, colours, planes and bits, its byte count, the slot's id.
    uint8_t* g = stub->data() + group + 6 + 14 * placed;
    std::copy(ico.begin() + static_cast<long>(image.header), ico.begin() + static_cast<long>(image.header) + 12, g);
    PutU32(g + 8, image.size);
    g[12] = static_cast<uint8_t>(slot->id);
    g[13] = static_cast<uint8_t>(slot->id >> 8);
    ++placed;
  }
  if (placed == 0) return "has no image setup.exe can take";
  (*stub)[group + 4] = static_cast<uint8_t>(placed);
  (*stub)[group + 5] = static_cast<uint8_t>(placed >> 8);
  PutU32(stub->data() + groupEntry + 4, 6 + 14 * placed);
  return "";
}

}  // namespace tarn
