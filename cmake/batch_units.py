#!/usr/bin/env python3
"""Groups a target's units into batches, each one file that includes several.

Usage: batch_units.py [--cache=<file>] [--rename=<name>,...] <source root> <batch folder> <target> <size> <source>...

Prints the files the target compiles, one a line: the batch files and the
units that stay alone (those that are not .cpp files or run through moc).
With --rename, each unit's definition of every <name> (the entry point each
fuzz target defines) becomes <name>_<the unit's file name without extension>,
so units that all define one entry point share batches; every unit is then
compiled in a batch.

Units of one batch share one translation unit, so no two of them may bring
one name of their own to it: a name a unit defines at file scope (in an
anonymous namespace or static) that no header it includes declares, or a name
two different headers they include declare (two helpers of one name in two
test headers); a one-line alias of the same text in several units does not
clash. Names are read from the lines that start in the first column,
as this project writes its namespaces unindented; units that would clash go
into different batches. Macros a unit defines are undefined after it.
A batch file is rewritten only when its text changes.
"""
import os
import pickle
import re
import sys

SKIP_WORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "namespace", "operator", "static_assert",
    "decltype", "alignof", "noexcept", "extern", "const", "constexpr", "static", "inline",
}
SKIP_STARTS = ("using namespace", "namespace", "TEST", "TYPED_TEST", "INSTANTIATE_", "return", "template",
               "public:", "private:", "protected:", "default:", "case ")
ENUM = re.compile(r"(?:typedef\s+)?enum\b")
SCOPED_ENUM = re.compile(r"enum\s+(?:class|struct)\b")
ENUMERATOR = re.compile(r"\b([A-Za-z_]\w*)\s*(?:=[^,]*)?(?:,|$)")
# (A class defined for a name of another scope, "class TOuter::TInner {", names nothing here.)
TYPE = re.compile(r"(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[\w+\]\]\s+)?(\w+)\b(?!\s*::)")
ALIAS = re.compile(r"using\s+(\w+)\s*=")
TYPEDEF = re.compile(r"typedef\s.*?(\w+)\s*;")
DEFINE = re.compile(r"#\s*define\s+(\w+)")
# The first unqualified name followed by ( = { [ or ;, with something before it (a type).
DECLARED = re.compile(r"([^(=;{]*?)\b(\w+)\s*(?:\(|=|\{|\[|;)")
# The opening of a raw string literal: R"delimiter(
RAW_OPEN = re.compile(r'(?<![\w])(?:u8|[uUL])?R"([^()\\ ]{0,16})\(')
# An attribute before a declaration: "[[noreturn]] void Fail(...)".
ATTRIBUTE = re.compile(r"\[\[[^\]]*\]\]\s*")
# Further names declared on the same line: ", kOther = ...".
MORE = re.compile(r",\s*(\w+)\s*(?:=|\{|\[)")


def file_scope_names(path, definitions_only=False, aliases=None):
    """The names path defines at file scope, and the macros it defines. With
    definitions_only (for headers), declarations that end on their line
    (class T; void F(int);) are left out: headers may repeat those. A dict
    given as aliases gets the text of each one-line alias (using T = ...;)."""
    names, macros = set(), []
    in_enum = False
    scoped_enum = False  # the enumeration is an enum class: its enumerators are its own
    raw_end = None  # the end of the raw string literal the line is in
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            # Lines of a raw string literal (a script a test runs) declare nothing.
            if raw_end is not None:
                if raw_end not in line:
                    continue
                line = line.split(raw_end, 1)[1]
                raw_end = None
            m = RAW_OPEN.search(line.split("//")[0])
            if m and (")" + m.group(1) + '"') not in line[m.end():]:
                raw_end = ")" + m.group(1) + '"'
            if line.startswith("[["):
                line = ATTRIBUTE.sub("", line, count=1)
            # An enumeration's enumerators are names of the scope it stands in
            # (those of an enum class only of the enumeration).
            if in_enum or (ENUM.match(line) and "{" in line):
                body = line.split("//")[0]
                if not in_enum:
                    scoped_enum = bool(SCOPED_ENUM.match(line))
                    body = body.split("{", 1)[1]
                in_enum = "}" not in body
                if not scoped_enum:
                    names.update(ENUMERATOR.findall(body.split("}")[0]))
                if not line[:1].isalpha():
                    continue
            if definitions_only:
                code = line.split("//")[0].rstrip()
                if code.endswith(";") and "=" not in code and "{" not in code:
                    continue
            m = DEFINE.match(line)
            if m:
                names.add(m.group(1))
                macros.append(m.group(1))
                continue
            if not (line[:1].isalpha() or line[:1] == "_") or line.startswith(SKIP_STARTS):
                continue
            for pattern in (TYPE, ALIAS, TYPEDEF):
                m = pattern.match(line)
                if m:
                    names.add(m.group(1))
                    code = line.split("//")[0].strip()
                    if pattern is ALIAS and aliases is not None and code.endswith(";"):
                        aliases[m.group(1)] = " ".join(code.split())
                    break
            else:
                m = DECLARED.match(line)
                if m and m.group(1).strip() and not m.group(1).rstrip().endswith("::") and m.group(2) not in SKIP_WORDS:
                    names.add(m.group(2))
                    if "(" not in line.split("=")[0]:
                        names.update(MORE.findall(line))
    return names, macros


INCLUDE = re.compile(r'#\s*include\s+"([^"]+)"')
# What each file includes and declares, kept across runs in the --cache file
# (keyed by the file's time and size, and this script's, whose reading of
# names may have changed): cmake runs this once a target.
_cache = {}
_own = os.stat(os.path.abspath(__file__))
_OWN_STAMP = (_own.st_mtime_ns, _own.st_size)
_closures = {}


def scanned(path, roots):
    """(names path defines as a header, project headers path includes)."""
    st = os.stat(path)
    key = (st.st_mtime_ns, st.st_size, _OWN_STAMP)
    entry = _cache.get(path)
    if entry and entry[0] == key:
        return entry[1], entry[2]
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    includes = []
    for inc in INCLUDE.findall(text):
        for base in [os.path.dirname(path)] + roots:
            h = os.path.normpath(os.path.join(base, inc))
            if os.path.isfile(h):
                includes.append(h)
                break
    names = file_scope_names(path, True)[0] if not path.endswith(".cpp") else set()
    _cache[path] = (key, names, includes)
    return names, includes


def _load_cache(path):
    """Reads the cache of earlier runs, if any."""
    try:
        with open(path, "rb") as f:
            _cache.update(pickle.load(f))
    except (OSError, EOFError, pickle.UnpicklingError, ValueError, TypeError):
        pass


def _save_cache(path):
    try:
        with open(path + ".tmp", "wb") as f:
            pickle.dump(_cache, f)
        os.replace(path + ".tmp", path)
    except OSError:
        pass


def header_names(path, roots):
    """(name, header) for every name the project headers path includes declare."""
    if path in _closures:
        return _closures[path]
    _closures[path] = set()  # an include cycle ends here
    out = set()
    for h in scanned(path, roots)[1]:
        out |= {(n, h) for n in scanned(h, roots)[0]}
        out |= header_names(h, roots)
    _closures[path] = out
    return out


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def Clash(batch, names):
    """Whether a unit's names clash with a batch's: one name from other places.
    A name the batch's units and this one both have from headers clashes
    unless it comes from the very same headers: a call that is fine beside
    one header's overloads may be ambiguous beside another's, even where some
    unit already compiles with both."""
    for n, origins in names.items():
        if batch.get(n, origins) != origins:
            return True
    return False


def main():
    args = sys.argv[1:]
    cache_file = args.pop(0)[len("--cache="):] if args and args[0].startswith("--cache=") else None
    renamed = args.pop(0)[len("--rename="):].split(",") if args and args[0].startswith("--rename=") else []
    root, folder, target, size = args[0], args[1], args[2], int(args[3])
    sources = args[4:]
    if cache_file:
        _load_cache(cache_file)
    roots = [root, os.path.join(root, "tests")]
    alone, batches = [], []  # batches: [files, names]
    for src in sources:
        with open(src, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if not src.endswith(".cpp") or ("Q_OBJECT" in text and not renamed):
            alone.append(src)
            continue
        aliases = {}
        own, macros = file_scope_names(src, aliases=aliases)
        own -= set(renamed)
        declared = header_names(src, roots)
        # One alias of one text may stand in several units of a batch (C++
        # allows its redeclaration); any other name of a unit's own clashes.
        pairs = declared | {(n, aliases.get(n, src)) for n in own - {n for n, _ in declared}}
        names = {}  # name -> the places that define it
        for n, origin in pairs:
            names.setdefault(n, set()).add(origin)
        for batch in batches:
            if len(batch[0]) < size and not Clash(batch[1], names):
                batch[0].append((src, macros))
                break
        else:
            batches.append([[(src, macros)], {}])
            batch = batches[-1]
        for n, origins in names.items():
            batch[1][n] = batch[1].get(n, set()) | origins
    os.makedirs(folder, exist_ok=True)
    out = []
    for i, (files, _) in enumerate(batches):
        lines = ["// Made by the build (cmake/batch_units.py): these units compiled as one.\n",
                 "// Two units that define one name at file scope are put in different batches;\n",
                 "// a clash after an edit goes away when cmake runs again.\n"]
        for src, macros in files:
            stem = os.path.splitext(os.path.basename(src))[0]
            lines.extend("#define %s %s_%s\n" % (n, n, stem) for n in renamed)
            lines.append('#include "%s"\n' % os.path.relpath(src, root))
            lines.extend("#undef %s\n" % m for m in macros + renamed)
        path = os.path.join(folder, "%s_%d.cpp" % (target, i))
        write_if_changed(path, "".join(lines))
        out.append(path)
    if cache_file:
        _save_cache(cache_file)
    print("\n".join(out + alone))


if __name__ == "__main__":
    main()
