"""Reads what the static checks need from a PE file: machine, subsystem, flags, imports, exports and resources."""

from __future__ import annotations

import struct
from dataclasses import dataclass, field
from pathlib import Path

MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664
RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 6, 14, 16, 24
RT_MESSAGETABLE = 11
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD
IMAGE_FILE_DLL = 0x2000
# IMAGE_OPTIONAL_HEADER.DllCharacteristics
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE = 0x20, 0x40, 0x100, 0x8000
DIRECTORY_BASERELOC, DIRECTORY_DELAY_IMPORT = 5, 13


@dataclass
class VersionInfo:
    file_version: tuple
    product_version: tuple
    # {"040904B0": {"FileVersion": "1.6.0.0", ...}} as the keys are written in the file
    strings: dict = field(default_factory=dict)


class PeImage:
    def __init__(self, path: Path | str):
        self.path = Path(path)
        self.data = self.path.read_bytes()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError(f"{path}: not an MZ file")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE signature")
        self.machine, nsections = struct.unpack_from("<HH", d, pe + 4)
        opt_size = struct.unpack_from("<H", d, pe + 20)[0]
        opt = pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        self.is_pe32 = self.magic == 0x10B
        self.image_base = (struct.unpack_from("<I", d, opt + 28)[0] if self.is_pe32
                           else struct.unpack_from("<Q", d, opt + 24)[0])
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", d, opt + 68)
        self.is_dll = bool(struct.unpack_from("<H", d, pe + 22)[0] & IMAGE_FILE_DLL)
        dirs = opt + (96 if self.is_pe32 else 112)
        count = struct.unpack_from("<I", d, dirs - 4)[0]
        self.directories = [struct.unpack_from("<II", d, dirs + 8 * i) for i in range(count)]
        self.sections = []
        for i in range(nsections):
            name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", d, opt + opt_size + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), va, max(vsize, rawsize), rawptr))

    def offset(self, rva: int) -> int:
        for _name, va, size, rawptr in self.sections:
            if va <= rva < va + size:
                return rva - va + rawptr
        raise ValueError(f"rva {rva:#x} outside every section")

    def _cstr(self, rva: int) -> str:
        off = self.offset(rva)
        return self.data[off:self.data.index(b"\0", off)].decode("latin-1")

    def exports(self) -> list[str]:
        rva = self.directories[0][0] if self.directories else 0
        if not rva:
            return []
        off = self.offset(rva)
        nnames = struct.unpack_from("<I", self.data, off + 24)[0]
        names = struct.unpack_from("<I", self.data, off + 32)[0]
        return [self._cstr(struct.unpack_from("<I", self.data, self.offset(names) + 4 * i)[0]) for i in range(nnames)]

    def imports(self) -> dict[str, list]:
        """{dll name as written: [imported names, or ordinals as ints]}"""
        rva = self.directories[1][0] if len(self.directories) > 1 else 0
        result = {}
        if not rva:
            return result
        off = self.offset(rva)
        thunk_size = 4 if self.is_pe32 else 8
        ordinal_flag = 1 << (thunk_size * 8 - 1)
        while True:
            lookup, _ts, _fwd, name_rva, first = struct.unpack_from("<IIIII", self.data, off)
            if not name_rva:
                break
            names = []
            t = self.offset(lookup or first)
            while True:
                value = int.from_bytes(self.data[t:t + thunk_size], "little")
                if not value:
                    break
                names.append(value & 0xFFFF if value & ordinal_flag else self._cstr((value & 0x7FFFFFFF) + 2))
                t += thunk_size
            result[self._cstr(name_rva)] = names
            off += 20
        return result

    def delay_imports(self) -> dict[str, list]:
        """{dll name as written: [imported names, or ordinals as ints]} of the delay-load descriptors."""
        thunk_size = 4 if self.is_pe32 else 8
        ordinal_flag = 1 << (thunk_size * 8 - 1)
        result = {}
        for name, _iat, names_rva, to_rva in self._delay_descriptors():
            names = []
            for value in self._thunks(names_rva):
                names.append(value & 0xFFFF if value & ordinal_flag else self._cstr(to_rva(value) + 2))
            result[name] = names
        return result

    def delay_import_slots(self) -> dict[str, list]:
        """{dll name as written: [the address each delay-load slot holds in the file]}: before the first call a slot
        must point at its function's load thunk inside the image."""
        return {name: [self._slot(iat, i) for i in range(len(self._thunks(names_rva)))]
                for name, iat, names_rva, _to_rva in self._delay_descriptors()}

    def _slot(self, rva: int, index: int) -> int:
        size = 4 if self.is_pe32 else 8
        off = self.offset(rva) + size * index
        return int.from_bytes(self.data[off:off + size], "little")

    def _thunks(self, rva: int) -> list:
        values, index = [], 0
        while value := self._slot(rva, index):
            values.append(value)
            index += 1
        return values

    def _delay_descriptors(self):
        """(dll name, IAT rva, name table rva, rva of an address field) of each delay-load descriptor."""
        rva = self.directories[DIRECTORY_DELAY_IMPORT][0] if len(self.directories) > DIRECTORY_DELAY_IMPORT else 0
        off = self.offset(rva) if rva else self._find_delay_descriptors()
        if off is None:
            return
        # Found by their shape, the descriptors end where the next record has another (no null one follows them).
        by_shape = not rva
        while True:
            attrs, name_rva, _hmod, iat, names_rva = struct.unpack_from("<IIIII", self.data, off)
            if not name_rva or (by_shape and not self._is_delay_descriptor(off)):
                return
            # Without the RVA attribute (the oldest layout) the fields are addresses in the loaded image.
            to_rva = (lambda v: v) if attrs & 1 else (lambda v: v - self.image_base)
            yield self._cstr(to_rva(name_rva)), to_rva(iat), to_rva(names_rva), to_rva
            off += 32

    def _find_delay_descriptors(self) -> int | None:
        """File offset of the first delay-load descriptor when the directory does not point at them: binutils 2.40
        writes dlltool's descriptors (RVA attribute, module handle and both tables inside the image, no time stamp)
        back to back into .text and leaves the directory empty."""
        for _name, _va, length, rawptr in self.sections:
            for off in range(rawptr, rawptr + length - 32, 4):
                if self._is_delay_descriptor(off):
                    return off
        return None

    def _is_delay_descriptor(self, off: int) -> bool:
        size = self.sections[-1][1] + self.sections[-1][2] if self.sections else 0
        attrs, name_rva, hmod, iat, names, _bound, _unload, stamp = struct.unpack_from("<8I", self.data, off)
        if attrs != 1 or stamp or not all(0 < v < size for v in (name_rva, hmod, iat, names)):
            return False
        try:
            return self._cstr(name_rva).lower().endswith(".dll")
        except ValueError:
            return False

    def resources(self) -> dict[tuple, bytes]:
        """{(type, name, language): data}; names are ints or strings."""
        rva = self.directories[2][0] if len(self.directories) > 2 else 0
        if not rva:
            return {}
        base = self.offset(rva)
        found = {}

        def entries(dir_off):
            named, ids = struct.unpack_from("<HH", self.data, dir_off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, dir_off + 16 + 8 * i)
                if name & 0x80000000:
                    soff = base + (name & 0x7FFFFFFF)
                    n = struct.unpack_from("<H", self.data, soff)[0]
                    name = self.data[soff + 2:soff + 2 + 2 * n].decode("utf-16-le")
                yield name, target

        for rtype, t1 in entries(base):
            for rname, t2 in entries(base + (t1 & 0x7FFFFFFF)):
                for lang, t3 in entries(base + (t2 & 0x7FFFFFFF)):
                    data_rva, size = struct.unpack_from("<II", self.data, base + t3)
                    off = self.offset(data_rva)
                    found[(rtype, rname, lang)] = self.data[off:off + size]
        return found

    def resource(self, rtype, rname=None) -> bytes | None:
        for (t, n, _lang), data in self.resources().items():
            if t == rtype and (rname is None or n == rname):
                return data
        return None

    def version_info(self) -> VersionInfo | None:
        block = self.resource(RT_VERSION)
        if block is None:
            return None
        return parse_version_block(block)

    def group_icon(self, rname) -> list[tuple]:
        """The images of an icon resource as (width, height, bits per pixel), read from the images themselves."""
        group = self.resource(RT_GROUP_ICON, rname)
        if group is None:
            return []
        count = struct.unpack_from("<H", group, 4)[0]
        images = []
        for i in range(count):
            icon_id = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
            images.append(icon_dimensions(self.resource(RT_ICON, icon_id) or b""))
        return images


def icon_dimensions(image: bytes) -> tuple:
    if image[:8] == b"\x89PNG\r\n\x1a\n":
        width, height, depth, colour = struct.unpack_from(">IIBB", image, 16)
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour, 1)
        return width, height, depth * channels
    width, height2, _planes, bits = struct.unpack_from("<iiHH", image, 4)
    return width, height2 // 2, bits


def parse_version_block(block: bytes) -> VersionInfo:
    """VS_VERSIONINFO: the fixed part and the string tables (StringFileInfo) with their key/value pairs."""

    def node(off):
        length, value_len, vtype = struct.unpack_from("<HHH", block, off)
        end_key = off + 6
        while block[end_key:end_key + 2] != b"\0\0":
            end_key += 2
        key = block[off + 6:end_key].decode("utf-16-le")
        value_off = (end_key + 2 + 3) & ~3
        return key, length, value_len, vtype, value_off

    def children(off, end):
        while off < end:
            key, length, value_len, vtype, value_off = node(off)
            if length == 0:
                break
            yield off, key, length, value_len, vtype, value_off
            off = (off + length + 3) & ~3

    _key, length, value_len, _t, value_off = node(0)
    sig, _sv, fv_ms, fv_ls, pv_ms, pv_ls = struct.unpack_from("<IIIIII", block, value_off)
    if sig != VS_FIXEDFILEINFO_SIGNATURE:
        raise ValueError("no VS_FIXEDFILEINFO")
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    info = VersionInfo(split(fv_ms, fv_ls), split(pv_ms, pv_ls))
    first_child = (value_off + value_len + 3) & ~3
    for off, key, clen, *_ in children(first_child, length):
        if key != "StringFileInfo":
            continue
        _k, _l, _vl, _vt, table_start = node(off)
        for toff, tkey, tlen, *_ in children(table_start, off + clen):
            _k, _l, _vl, _vt, entries_start = node(toff)
            table = info.strings.setdefault(tkey, {})
            for _eoff, ekey, _elen, evlen, _evt, evoff in children(entries_start, toff + tlen):
                # wValueLength counts UTF-16 characters for text values, including the terminator.
                table[ekey] = block[evoff:evoff + 2 * evlen].decode("utf-16-le").rstrip("\0")
    return info


def parse_message_table(block: bytes) -> dict[int, str]:
    """{message id: text} of a message-table resource (MESSAGE_RESOURCE_DATA: blocks of id ranges, then entries of
    length, flags (1: UTF-16) and text)."""
    messages = {}
    (count,) = struct.unpack_from("<I", block, 0)
    for i in range(count):
        low, high, offset = struct.unpack_from("<III", block, 4 + 12 * i)
        for message_id in range(low, high + 1):
            length, flags = struct.unpack_from("<HH", block, offset)
            raw = block[offset + 4:offset + length]
            text = raw.decode("utf-16-le") if flags & 1 else raw.decode("cp1252")
            messages[message_id] = text.rstrip("\0")
            offset += length
    return messages


def find_fixed_versions(data: bytes) -> tuple:
    """Version dwords of the VS_FIXEDFILEINFO found by its signature in a file, without parsing the PE. The code
    that reads versions holds the signature too, so an occurrence counts only when the structure version follows."""
    at = data.find(struct.pack("<I", VS_FIXEDFILEINFO_SIGNATURE))
    while at >= 0:
        _sig, struc_version, fv_ms, fv_ls, pv_ms, pv_ls = struct.unpack_from("<IIIIII", data, at)
        if struc_version == 0x00010000:
            split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
            return split(fv_ms, fv_ls), split(pv_ms, pv_ls)
        at = data.find(struct.pack("<I", VS_FIXEDFILEINFO_SIGNATURE), at + 1)
    return None
