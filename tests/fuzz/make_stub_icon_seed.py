#!/usr/bin/env python3
# Writes the seed "grows" of fuzz_stub_icon: a small 32-bit PE image whose resources hold an
# icon group 108 of three images and whose relocations follow them, and an .ico file whose
# one image is larger than every place, so that the builder must grow the resources and
# move the relocations. The first two bytes say where the image ends, as the target reads it.
import struct
import sys


def directory(entries):
    # entries: (id, offset, is_directory)
    out = struct.pack('<IIHHHH', 0, 0, 0, 0, 0, len(entries))
    for ident, offset, is_dir in entries:
        out += struct.pack('<II', ident, offset | (0x80000000 if is_dir else 0))
    return out


SECTION_RVA = 0x1000
icons = [struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0).ljust(size, b'\0')
         for n, size in ((16, 296), (32, 744), (48, 1400))]
# Offsets inside the resource section.
root, type_icon, type_group = 0, 32, 72
languages = [96 + 24 * i for i in range(4)]  # icons 1-3, then group 108
entries = [192 + 16 * i for i in range(4)]
group_data = 256
data_at = [304, 304 + 296, 304 + 296 + 744]
end = data_at[2] + 1400

rsrc = bytearray(end)
rsrc[root:root + 32] = directory([(3, type_icon, True), (14, type_group, True)])
rsrc[type_icon:type_icon + 40] = directory([(i + 1, languages[i], True) for i in range(3)])
rsrc[type_group:type_group + 24] = directory([(108, languages[3], True)])
for i in range(4):
    rsrc[languages[i]:languages[i] + 24] = directory([(0x409, entries[i], False)])
group = struct.pack('<HHH', 0, 1, 3)
for i, (n, size) in enumerate(((16, 296), (32, 744), (48, 1400))):
    group += struct.pack('<BBBBHHIH', n, n, 16, 0, 1, 4, size, i + 1)
rsrc[group_data:group_data + len(group)] = group
for i in range(3):
    rsrc[entries[i]:entries[i] + 16] = struct.pack('<IIII', SECTION_RVA + data_at[i], len(icons[i]), 0, 0)
    rsrc[data_at[i]:data_at[i] + len(icons[i])] = icons[i]
rsrc[entries[3]:entries[3] + 16] = struct.pack('<IIII', SECTION_RVA + group_data, len(group), 0, 0)

FILE_ALIGN, SECTION_ALIGN = 0x200, 0x1000
def up(v, a):
    return (v + a - 1) // a * a

rsrc_raw = up(len(rsrc), FILE_ALIGN)
reloc_rva = SECTION_RVA + up(len(rsrc), SECTION_ALIGN)
reloc = struct.pack('<IIHH', SECTION_RVA, 12, 0x3000, 0x3004)
headers = 0x200
image_size = up(reloc_rva + len(reloc), SECTION_ALIGN)

pe = bytearray(headers)
pe[0:2] = b'MZ'
pe[0x3C:0x40] = struct.pack('<I', 0x40)
pe[0x40:0x44] = b'PE\0\0'
pe[0x44:0x58] = struct.pack('<HHIIIHH', 0x14C, 2, 0, 0, 0, 224, 0x0102)
opt = bytearray(224)
struct.pack_into('<H', opt, 0, 0x10B)
struct.pack_into('<I', opt, 8, rsrc_raw + FILE_ALIGN)
struct.pack_into('<I', opt, 28, 0x400000)
struct.pack_into('<II', opt, 32, SECTION_ALIGN, FILE_ALIGN)
struct.pack_into('<II', opt, 56, image_size, headers)
struct.pack_into('<H', opt, 68, 2)
struct.pack_into('<I', opt, 92, 16)
struct.pack_into('<II', opt, 96 + 2 * 8, SECTION_RVA, len(rsrc))
struct.pack_into('<II', opt, 96 + 5 * 8, reloc_rva, len(reloc))
pe[0x58:0x58 + 224] = opt
table = 0x58 + 224
pe[table:table + 40] = struct.pack('<8sIIIIIIHHI', b'.rsrc', len(rsrc), SECTION_RVA, rsrc_raw, headers, 0, 0, 0, 0,
                                   0x40000040)
pe[table + 40:table + 80] = struct.pack('<8sIIIIIIHHI', b'.reloc', len(reloc), reloc_rva, FILE_ALIGN,
                                        headers + rsrc_raw, 0, 0, 0, 0, 0x42000040)
pe += rsrc.ljust(rsrc_raw, b'\0') + reloc.ljust(FILE_ALIGN, b'\0')

n = 64
image = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0) + b'\x40\x80\xC0\xFF' * (n * n) + b'\0' * (n * 8)
ico = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(image), 22) + image
open(sys.argv[1], 'wb').write(struct.pack('<H', len(pe)) + bytes(pe) + ico)
