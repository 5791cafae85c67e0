#!/usr/bin/env python3
"""Writes small hostile archives, byte by byte, for the hostile-archive table.

    make_hostile.py CASE OUT [ARG]

Each case is a function below that returns the archive's bytes. Python's tarfile cannot write
most of them (it refuses a NUL in a name), so headers are built here by the format's rules.
"""
import sys


def octal(value, width):
    return ("%0*o" % (width - 1, value)).encode() + b"\0"


def header(name, size=0, typeflag=b"0", linkname=b"", mode=0o644, mtime=1700000000):
    block = bytearray(512)
    block[0:len(name[:100])] = name[:100]
    block[100:108] = octal(mode, 8)
    block[108:116] = octal(1000, 8)
    block[116:124] = octal(1000, 8)
    block[124:136] = octal(size, 12)
    block[136:148] = octal(mtime, 12)
    block[156:157] = typeflag
    block[157:157 + len(linkname[:100])] = linkname[:100]
    block[257:265] = b"ustar\x0000"
    block[265:269] = b"user"
    block[297:302] = b"group"
    block[148:156] = b" " * 8
    block[148:156] = ("%06o" % sum(block)).encode() + b"\0 "
    return bytes(block)


def padded(data):
    return data + b"\0" * (-len(data) % 512)


def entry(name, data=b"", **kw):
    return header(name, len(data), **kw) + padded(data)


def record(key, value):
    body = b" " + key + b"=" + value + b"\n"
    length = len(body) + 1
    while len(str(length)) + len(body) != length:
        length += 1
    return str(length).encode() + body


def pax(records, typeflag=b"x"):
    return entry(b"PaxHeader/x", b"".join(record(k, v) for k, v in records), typeflag=typeflag)


def end():
    return b"\0" * 1024


# ".." with a NUL and a byte after it: a component that is not ".." to any check of the whole
# name, and ".." to the system. Enough of them reach "/" from any base.
def escape(target):
    return b"..\0x/" * 64 + target.lstrip(b"/")


def nul_pax_file(target):
    return pax([(b"path", escape(target))]) + entry(b"x", b"pwned\n") + end()


def nul_pax_directory(target):
    return pax([(b"path", escape(target))]) + entry(b"d/", typeflag=b"5", mode=0o777, mtime=0) + end()


def nul_pax_symlink(target):
    return pax([(b"path", escape(target))]) + entry(b"l", typeflag=b"2", linkname=b"/") + end()


def nul_hardlink_target(target):
    return entry(b"f", b"a") + pax([(b"linkpath", escape(target))]) + entry(b"h", typeflag=b"1", linkname=b"f") + end()


def nul_sparse_name(target):
    records = [(b"GNU.sparse.major", b"1"), (b"GNU.sparse.minor", b"0"),
               (b"GNU.sparse.name", escape(target)), (b"GNU.sparse.realsize", b"6")]
    return pax(records) + entry(b"GNUSparseFile.1/s", padded(b"1\n0\n6\n") + b"pwned\n") + end()


def nul_long_name(target):
    return entry(b"././@LongLink", escape(target) + b"\0", typeflag=b"L") + entry(b"x", b"pwned\n") + end()


def nul_cpio_name(target):
    def cpio(name, data, mode=0o100644):
        fields = [1, mode, 1000, 1000, 1, 1700000000, len(data), 8, 1, 0, 0, len(name) + 1, 0]
        head = b"070701" + b"".join(b"%08X" % f for f in fields) + name + b"\0"
        head += b"\0" * (-len(head) % 4)
        return head + data + b"\0" * (-len(data) % 4)
    return cpio(escape(target), b"pwned\n") + cpio(b"TRAILER!!!", b"", 0)


def cpio_entry(name, data, mode=0o100644, fields=None):
    values = [1, mode, 1000, 1000, 1, 1700000000, len(data), 8, 1, 0, 0, len(name) + 1, 0]
    texts = [b"%08X" % v for v in values]
    for index, text in (fields or {}).items():
        texts[index] = text
    head = b"070701" + b"".join(texts) + name + b"\0"
    head += b"\0" * (-len(head) % 4)
    return head + data + b"\0" * (-len(data) % 4)


# A cpio field of blanks and a digit: read across the field, it would take digits of the next one.
def cpio_blank_field(_):
    return cpio_entry(b"a", b"x") + cpio_entry(b"b", b"y", fields={1: b"       1"}) + cpio_entry(b"TRAILER!!!", b"", 0)


# Tens of thousands of global attributes, then thousands of small entries: each entry sees the
# global attributes, which must not cost a copy per entry.
def many_globals(_):
    # In headers of 10,000 records: one header stays under the reader's 1 MiB bound.
    out = [pax([(b"kelpa.attribute.%05d" % i, b"value") for i in range(k, k + 10000)], typeflag=b"g")
           for k in range(0, 60000, 10000)]
    for i in range(8000):
        out.append(entry(b"f%04d" % i))
    return b"".join(out) + end()


# A name that leaves the base, then one that does not.
def unsafe_names(_):
    return entry(b"../evil", b"evil\n") + entry(b"good", b"good\n") + end()


# A GNU directory entry with data (a dump directory listing), the archive cut inside that data.
def cut_in_directory_data(_):
    whole = entry(b"first", b"1\n") + entry(b"d/", b"Y" * 3000, typeflag=b"D")
    return whole[:512 * 4]


# Names 24,000 folders deep: the memory extraction keeps for a name must grow with its length,
# not with the square of its depth.
def deep_names(_):
    out = []
    for k in range(4):
        name = b"a/" * 24000 + b"f%d" % k
        out.append(pax([(b"path", name)]) + entry(b"placeholder", b"x"))
    return b"".join(out) + end()


CASES = {name: fn for name, fn in globals().items()
         if name.startswith(("nul_", "cpio_blank", "many_globals", "unsafe_names", "cut_in_", "deep_names"))}

# ---- links on extraction ----------------------------------------------------------------------
# A hard link to a symbolic link of the archive: a second name of the link, never an empty file.
def link_to_symlink(_):
    return entry(b"t", b"target\n") + entry(b"l", typeflag=b"2", linkname=b"t") + \
        entry(b"h", typeflag=b"1", linkname=b"l") + end()


# A hard link to a name already below the base: a FIFO there (the test makes it), or a link to
# a file outside (the test plants it).
def link_to_fifo(_):
    return entry(b"h", typeflag=b"1", linkname=b"fifo") + entry(b"after", b"a\n") + end()


def link_to_planted(_):
    return entry(b"h", typeflag=b"1", linkname=b"fl") + entry(b"after", b"a\n") + end()


# A symbolic link whose target no system takes (4,201 bytes), then a file.
def link_refused(_):
    return pax([(b"linkpath", b"x" * 4201)]) + entry(b"l", typeflag=b"2") + entry(b"after", b"a\n") + end()


CASES.update({name: fn for name, fn in globals().items() if name.startswith("link_")})

# ---- folders kept between writes --------------------------------------------------------------
# The writes keep the folders they last walked to. A later entry at a kept folder's name (a link
# to the folder outside, given as ARG, a file, a hard link) or a link at a folder above it must
# never take the next file beneath that name anywhere else than a walk from the base would.
def kept_link_over_folder(outside):
    return entry(b"d/", typeflag=b"5", mode=0o755) + entry(b"d/f0", b"0\n") + \
        entry(b"d", typeflag=b"2", linkname=outside) + entry(b"d/f", b"pwned\n") + end()


# The link made by an entry in between, while the writes were elsewhere, then a file beneath it.
def kept_link_between(outside):
    return entry(b"d/f0", b"0\n") + entry(b"e/f1", b"1\n") + entry(b"d", typeflag=b"2", linkname=outside) + \
        entry(b"e/f2", b"2\n") + entry(b"d/f", b"pwned\n") + end()


# A link at the folder above the kept one, then a file two levels beneath it.
def kept_link_over_parent(outside):
    return entry(b"a/b/f0", b"0\n") + entry(b"a", typeflag=b"2", linkname=outside) + \
        entry(b"a/b/f", b"pwned\n") + end()


# A link whose placeholder stands first, then a folder entry and a file at its name.
def kept_link_then_folder(outside):
    return entry(b"l", typeflag=b"2", linkname=outside) + entry(b"l/", typeflag=b"5", mode=0o755) + \
        entry(b"l/f", b"pwned\n") + entry(b"after", b"a\n") + end()


# A file, then a hard link, at the name of a kept folder, then a file below its old name.
def kept_file_over_folder(_):
    return entry(b"d/f0", b"0\n") + entry(b"d", b"file\n") + entry(b"d/f", b"below\n") + end()


def kept_hardlink_over_folder(_):
    return entry(b"d/f0", b"0\n") + entry(b"d", typeflag=b"1", linkname=b"d/f0") + \
        entry(b"d/f", b"below\n") + end()


# The folder's own entry again, between its files.
def kept_folder_again(_):
    return entry(b"d/f0", b"0\n") + entry(b"d/", typeflag=b"5", mode=0o755) + entry(b"d/f", b"below\n") + end()


CASES.update({name: fn for name, fn in globals().items() if name.startswith("kept_")})

if __name__ == "__main__":
    case, out = sys.argv[1], sys.argv[2]
    arg = sys.argv[3].encode() if len(sys.argv) > 3 else b""
    with open(out, "wb") as f:
        f.write(CASES[case](arg))
