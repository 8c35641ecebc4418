#!/usr/bin/env python3
"""Turns the files under an asset directory into constant g_resource records.

usage: g_res_gen.py ASSET_DIR EXT_TABLE TYPE_TABLE BROTLI_TOOL OUT_H OUT_CPP

Every file below ASSET_DIR becomes a record named after its path
(/a/b/c.d -> g_res::a::b::c_d), its bytes an array in g_res_data, and each
first path component gets a table `all` of its records (files directly under
the asset directory go to g_res::all). Hidden files and the top-level tools/
directory (the scripts that draw the assets) are not embedded.

The content type of each file is read from the extension rows of EXT_TABLE
(content/g_file_ext.inc), the same rows get_http_content_type searches, so
the records stay constant data that needs no start-up code; the media type
texts of TYPE_TABLE (content/g_content_types.inc) tell which files are text.

Each text file (text/*, JavaScript, JSON, XML, and +xml or +json types such
as SVG) also gets a gzip copy (level 9, no name, time 0: the same bytes at
every build) and a brotli copy (quality 11, made by BROTLI_TOOL, the host
program built from content/tools/g_res_brotli.cpp), each kept only when it
is worth a client's decoding: see worth_keeping. Every record carries a
content tag, the first 8 hex digits of the SHA-256 of its bytes, so that an
address holding the tag names these exact bytes.
"""

import datetime
import hashlib
import os
import re
import shlex
import subprocess
import sys
import zlib

SKIP_TOP_DIRS = {"tools"}

TXT_ENCODING_ANSI = "TXT_ENCODING_ANSI"
TXT_ENCODING_UTF8 = "TXT_ENCODING_UTF8"
TXT_ENCODING_UTF16LE = "TXT_ENCODING_UTF16LE"
TXT_ENCODING_UTF16BE = "TXT_ENCODING_UTF16BE"
OCTET_STREAM = "HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM"

CXX_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr
constinit const_cast continue co_await co_return co_yield decltype default
delete do double dynamic_cast else enum explicit export extern false float for
friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast
requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union
unsigned using virtual void volatile wchar_t while xor xor_eq
""".split())

# Names the generated code itself uses inside each namespace.
RESERVED_NAMES = {"all", "all_length", "sort_all", "g_res_compare",
                  "g_bin_search_path_short_a"}

# A copy must save this share of the plain bytes and this many bytes, or
# the plain bytes go out: a few bytes saved do not pay for the decoding.
COPY_MIN_SAVING_PERCENT = 5
COPY_MIN_SAVING_BYTES = 64

# Media types that are text though not text/*.
TEXT_TYPES = {"application/javascript", "application/json", "application/xml"}
TEXT_SUFFIXES = ("+xml", "+json")

WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def fail(text):
    sys.stderr.write("g_res_gen: " + text + "\n")
    sys.exit(1)


def identifier(component):
    """C++ name of one path component: '.', '-', ' ' to '_', '_' before a digit."""
    name = component.replace(".", "_").replace("-", "_").replace(" ", "_")
    if name[:1].isdigit():
        name = "_" + name
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
        fail("no C++ name for the path component %r" % component)
    if name in CXX_KEYWORDS or name in RESERVED_NAMES:
        fail("the path component %r gives the reserved name %r" % (component, name))
    if "__" in name or re.match(r"_[A-Z]", name):
        fail("the path component %r gives the implementation's name %r" % (component, name))
    return name


def data_identifier(path_rel):
    return identifier(path_rel.replace("/", "_"))


EXT_ROW = re.compile(r'G_EXT\("([^"\\]+)", (HTTP_CONTENT_TYPE_[A-Z0-9_]+)\)')


def read_rows(table, pattern, what):
    """(line number, match) of every row of a table of macro rows.

    Every line must be a row, a // comment or empty: a line in any other
    shape would be a row the C++ compiler sees and this reader does not.
    """
    rows = []
    with open(table, "r", encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if line == "" or line.startswith("//"):
                continue
            m = pattern.fullmatch(line)
            if m is None:
                fail("%s:%u: not %s row: %s" % (table, number, what, line))
            rows.append((number, m))
    if not rows:
        fail("no %s rows found in %s" % (what, table))
    return rows


def load_extension_types(ext_table):
    """Extension -> HTTP_CONTENT_TYPE enumerator, from the G_EXT rows."""
    types = {}
    for number, m in read_rows(ext_table, EXT_ROW, "an extension"):
        if m.group(1) in types:
            fail("%s:%u: extension %s twice" % (ext_table, number, m.group(1)))
        types[m.group(1)] = m.group(2)
    return types


TYPE_ROW = re.compile(r'G_TYPE\(([A-Z0-9_]+), "([^"\\]+)"\)')


def load_media_types(type_table):
    """HTTP_CONTENT_TYPE enumerator -> its media type text, from the G_TYPE rows."""
    texts = {}
    for number, m in read_rows(type_table, TYPE_ROW, "a media type"):
        name = "HTTP_CONTENT_TYPE_" + m.group(1)
        if name in texts:
            fail("%s:%u: %s twice" % (type_table, number, name))
        texts[name] = m.group(2)
    return texts


def is_text(media_type):
    return (media_type.startswith("text/") or media_type in TEXT_TYPES
            or media_type.endswith(TEXT_SUFFIXES))


def worth_keeping(plain_size, copy_size):
    saved = plain_size - copy_size
    return (saved >= COPY_MIN_SAVING_BYTES
            and saved * 100 >= plain_size * COPY_MIN_SAVING_PERCENT)


def gzip_copy(path, data):
    """gzip member of data: deflate level 9, no name, no time, OS unknown.

    Written by hand rather than with the gzip module, whose header bytes
    have changed between Python versions: the copy must not.
    """
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = z.compress(data) + z.flush()
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"
    trailer = (zlib.crc32(data).to_bytes(4, "little")
               + (len(data) & 0xFFFFFFFF).to_bytes(4, "little"))
    copy = header + body + trailer
    if zlib.decompress(copy, 16 + 15) != data:
        fail("the gzip copy of %s does not inflate to its bytes" % path)
    return copy


def brotli_copy(tool, path, data):
    try:
        done = subprocess.run([tool], input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=False)
    except OSError as e:
        fail("cannot run %s: %s" % (tool, e))
    if done.returncode != 0 or not done.stdout:
        fail("%s failed on %s (status %d): %s" % (
            tool, path, done.returncode, done.stderr.decode("utf-8", "replace").strip()))
    return done.stdout


def http_date(mtime):
    """IMF-fixdate of a file time: 'Sat, 01 Jan 2022 00:00:00 GMT', 29 characters."""
    t = datetime.datetime.fromtimestamp(int(mtime), tz=datetime.timezone.utc)
    text = "%s, %02d %s %04d %02d:%02d:%02d GMT" % (
        WEEKDAYS[t.weekday()], t.day, MONTHS[t.month - 1], t.year,
        t.hour, t.minute, t.second)
    if len(text) != 29:
        fail("the file time %r gives no 29-character date" % mtime)
    return text


def detect_encoding(data):
    """TXT_ENCODING by byte-order mark, and the length of that mark."""
    if data[:3] == b"\xef\xbb\xbf":
        return TXT_ENCODING_UTF8, 3
    if data[:2] == b"\xff\xfe":
        return TXT_ENCODING_UTF16LE, 2
    if data[:2] == b"\xfe\xff":
        return TXT_ENCODING_UTF16BE, 2
    return TXT_ENCODING_ANSI, 0


def c_string(raw):
    """Narrow string literal of the bytes; octal escapes keep every byte exact."""
    out = ['"']
    for b in raw:
        c = chr(b)
        if c in '"\\?':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def wide_string(text):
    out = ['L"']
    for c in text:
        o = ord(c)
        if c in '"\\?':
            out.append("\\" + c)
        elif 0x20 <= o < 0x7F:
            out.append(c)
        else:
            out.append("\\U%08x" % o)
    out.append('"')
    return "".join(out)


class Asset:
    def __init__(self, path, file_name, ext_types, media_types, brotli_tool):
        self.path = path                      # "/quorvalen/icon.16/audio.png"
        self.path_rel = path[1:]
        self.parts = self.path_rel.split("/")
        self.dirs = self.parts[:-1]
        self.name = self.parts[-1]
        with open(file_name, "rb") as f:
            self.data = f.read()
        if len(self.data) > 0xFFFFFFFF:
            fail(path + " is too large for a 32-bit size")
        self.date = http_date(os.stat(file_name).st_mtime)
        dot = self.name.rfind(".")
        ext = self.name[dot + 1:].lower() if dot >= 0 else ""
        self.content_type = ext_types.get(ext, OCTET_STREAM)
        if self.content_type not in media_types:
            fail("%s: %s has no media type row" % (path, self.content_type))
        self.tag = hashlib.sha256(self.data).hexdigest()[:8]
        self.gz = b""
        self.br = b""
        if is_text(media_types[self.content_type]):
            gz = gzip_copy(path, self.data)
            if worth_keeping(len(self.data), len(gz)):
                self.gz = gz
            br = brotli_copy(brotli_tool, path, self.data)
            if worth_keeping(len(self.data), len(br)):
                self.br = br
        self.encoding, self.bom = detect_encoding(self.data)
        self.namespaces = [identifier(d) for d in self.dirs]
        self.ident = identifier(self.name)
        self.data_ident = data_identifier(self.path_rel)
        # Offsets into path of the pointer fields.
        self.off_short = 1 + (len(self.parts[0]) + 1 if self.dirs else 0)
        self.off_name = len(path) - len(self.name)

    def table(self):
        return self.namespaces[0] if self.dirs else ""

    def qualified(self):
        return "::".join(["g_res"] + self.namespaces + [self.ident])


def collect(asset_dir, ext_types, media_types, brotli_tool):
    assets = []
    for root, dirs, files in os.walk(asset_dir):
        rel_root = os.path.relpath(root, asset_dir)
        rel_root = "" if rel_root == "." else rel_root.replace(os.sep, "/")
        dirs[:] = sorted(d for d in dirs if not d.startswith(".")
                         and not (rel_root == "" and d in SKIP_TOP_DIRS))
        for name in sorted(files):
            if name.startswith("."):
                continue
            full = os.path.join(root, name)
            if not os.path.isfile(full):
                continue
            path = "/" + (rel_root + "/" if rel_root else "") + name
            assets.append(Asset(path, full, ext_types, media_types, brotli_tool))
    if not assets:
        fail("no asset files under " + asset_dir)
    # Two paths must not meet in one C++ name, nor a record in a namespace.
    seen = {}
    namespaces = set()
    for a in assets:
        for i in range(1, len(a.namespaces) + 1):
            namespaces.add("::".join(["g_res"] + a.namespaces[:i]))
    for a in assets:
        for key in (a.qualified(), "g_res_data::" + a.data_ident):
            if key in seen:
                fail("%s and %s both give %s" % (seen[key], a.path, key))
            seen[key] = a.path
        if a.qualified() in namespaces:
            fail(a.path + " gives a name that is also a directory's namespace")
    return assets


def tree_of(assets):
    """Nested dict: namespace name -> subtree; '' -> records of that level."""
    tree = {"": []}
    for a in assets:
        node = tree
        for ns in a.namespaces:
            node = node.setdefault(ns, {"": []})
        node[""].append(a)
    return tree


def tables_of(assets):
    tables = {}
    for a in assets:
        tables.setdefault(a.table(), []).append(a)
    for records in tables.values():
        records.sort(key=lambda a: a.path_rel.encode("utf-8"))
    return tables


def emit_header(out, command, assets):
    tables = tables_of(assets)
    w = out.append
    w("// Generated by: %s" % command)
    w("// Do not edit by hand: it is rewritten from the asset files at every build.")
    w("#pragma once")
    w("")
    w("#include <cstdint>")
    w("")
    w('#include "content/g_res_tables.h"')
    w('#include "content/g_resource.h"')
    w("")
    w("namespace g_res_data {")
    for a in assets:
        w("extern const uint8_t %s[%u];" % (a.data_ident, max(len(a.data), 1)))
    w("}  // namespace g_res_data")
    for space, field in (("g_res_gz", "gz"), ("g_res_br", "br")):
        copies = [a for a in assets if getattr(a, field)]
        if copies:
            w("namespace %s {" % space)
            for a in copies:
                w("extern const uint8_t %s[%u];" % (a.data_ident, len(getattr(a, field))))
            w("}  // namespace %s" % space)
    w("")

    def emit_level(node, depth, names):
        for a in node[""]:
            w("extern const g_resource %s;  // %s" % (a.ident, a.path))
        key = names[-1] if depth == 1 else ""
        if depth <= 1 and key in tables:
            w("// The records of %s, in path order once sort_all has run."
              % ("/" + tables[key][0].parts[0] + "/" if key else "/"))
            w("inline constexpr uint32_t all_length = %u;" % len(tables[key]))
            w("extern const g_resource* all[all_length];")
        for ns in sorted(k for k in node if k):
            w("namespace %s {" % ns)
            emit_level(node[ns], depth + 1, names + [ns])
            w("}  // namespace %s" % ns)

    w("namespace g_res {")
    emit_level(tree_of(assets), 0, [])
    w("}  // namespace g_res")


def emit_bytes(w, ident, data):
    w("const uint8_t %s[%u] = {" % (ident, len(data)))
    for i in range(0, len(data), 16):
        w("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    w("};")


def copy_fields(space, ident, copy):
    if not copy:
        return "nullptr, 0,"
    return "%s::%s, %u," % (space, ident, len(copy))


def emit_source(out, command, assets):
    tables = tables_of(assets)
    w = out.append
    w("// Generated by: %s" % command)
    w("// Do not edit by hand: it is rewritten from the asset files at every build.")
    w('#include "content/g_res.h"')
    w("")
    w("#include <cstdlib>")
    w("")
    w('#include "content/g_content_type.h"')
    w('#include "platform/g_text.h"')
    w("")
    w("namespace g_res_data {")
    for a in assets:
        w("")
        w("// %s" % a.path)
        emit_bytes(w, a.data_ident, a.data if a.data else b"\x00")
    w("")
    w("}  // namespace g_res_data")
    for space, field in (("g_res_gz", "gz"), ("g_res_br", "br")):
        copies = [a for a in assets if getattr(a, field)]
        if not copies:
            continue
        w("")
        w("namespace %s {" % space)
        for a in copies:
            w("")
            w("// %s, %s copy" % (a.path, field))
            emit_bytes(w, a.data_ident, getattr(a, field))
        w("")
        w("}  // namespace %s" % space)
    w("")
    w("namespace {")
    for i, a in enumerate(assets):
        w("const char path_%u[] = %s;" % (i, c_string(a.path.encode("utf-8"))))
    w("}  // namespace")
    for i, a in enumerate(assets):
        size = len(a.data)
        size_text = size - a.bom
        w("")
        w("const g_resource %s = {" % a.qualified())
        w("    %s," % wide_string(a.name))
        w("    path_%u," % i)
        w("    path_%u + 1," % i)
        w("    path_%u + %u," % (i, a.off_short))
        w("    path_%u + %u," % (i, a.off_name))
        w("    %s," % a.content_type)
        w("    %s," % a.encoding)
        w("    %u," % size)
        w("    %u," % size_text)
        w("    %u," % (size_text // 2))
        w("    g_res_data::%s," % a.data_ident)
        w("    g_res_data::%s + %u," % (a.data_ident, a.bom))
        w('    "%s",' % a.date)
        w('    "%s",' % a.date.lower())
        w("    %s" % copy_fields("g_res_gz", a.data_ident, a.gz))
        w("    %s" % copy_fields("g_res_br", a.data_ident, a.br))
        w('    "%s",' % a.tag)
        w("};")
    for key in sorted(tables):
        ns = "g_res::" + (key + "::" if key else "")
        w("")
        w("const g_resource* %sall[%sall_length] = {" % (ns, ns))
        for a in tables[key]:
            w("    &%s," % a.qualified())
        w("};")
    w("")
    w("void g_res::sort_all()")
    w("{")
    for key in sorted(tables):
        ns = "g_res::" + (key + "::" if key else "")
        w("    qsort(%sall, %sall_length, sizeof(*%sall), g_res_compare);" % (ns, ns, ns))
    w("}")


def main(argv):
    if len(argv) != 7:
        fail("usage: g_res_gen.py ASSET_DIR EXT_TABLE TYPE_TABLE BROTLI_TOOL OUT_H OUT_CPP")
    asset_dir, ext_table, type_table, brotli_tool, out_h, out_cpp = argv[1:]
    command = " ".join(shlex.quote(a) for a in
                       [os.path.basename(sys.executable or "python3")] + argv)
    assets = collect(asset_dir, load_extension_types(ext_table), load_media_types(type_table),
                     brotli_tool)
    for out_name, emit in ((out_h, emit_header), (out_cpp, emit_source)):
        lines = []
        emit(lines, command, assets)
        os.makedirs(os.path.dirname(os.path.abspath(out_name)), exist_ok=True)
        tmp = out_name + ".tmp"
        with open(tmp, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(tmp, out_name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
