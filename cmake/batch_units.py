#!/usr/bin/env python3
"""Groups a target's units into batches, each one file that includes several.

Usage: batch_units.py <source root> <batch folder> <target> <size> <source>...

Prints the files the target compiles, one a line: the batch files and the
units that stay alone (those that are not .cpp files or run through moc).

Units of one batch share one translation unit, so the names they define at
file scope (in an anonymous namespace or static) must differ. The names are
read from the lines that start in the first column, as this project writes
its namespaces unindented; two units defining the same name go into
different batches. Macros a unit defines are undefined after it.
A batch file is rewritten only when its text changes.
"""
import os
import re
import sys

SKIP_WORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "namespace", "operator", "static_assert",
    "decltype", "alignof", "noexcept", "extern", "const", "constexpr", "static", "inline",
}
SKIP_STARTS = ("using namespace", "namespace", "TEST", "TYPED_TEST", "INSTANTIATE_", "return", "template",
               "public:", "private:", "protected:", "default:", "case ")
TYPE = re.compile(r"(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[\w+\]\]\s+)?(\w+)")
ALIAS = re.compile(r"using\s+(\w+)\s*=")
TYPEDEF = re.compile(r"typedef\s.*?(\w+)\s*;")
DEFINE = re.compile(r"#\s*define\s+(\w+)")
# The first unqualified name followed by ( = { [ or ;, with something before it (a type).
DECLARED = re.compile(r"([^(=;{]*?)\b(\w+)\s*(?:\(|=|\{|\[|;)")
# Further names declared on the same line: ", kOther = ...".
MORE = re.compile(r",\s*(\w+)\s*(?:=|\{|\[)")


def file_scope_names(path):
    names, macros = set(), []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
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
                    break
            else:
                m = DECLARED.match(line)
                if m and m.group(1).strip() and not m.group(1).rstrip().endswith("::") and m.group(2) not in SKIP_WORDS:
                    names.add(m.group(2))
                    if "(" not in line.split("=")[0]:
                        names.update(MORE.findall(line))
    return names, macros


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    root, folder, target, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    sources = sys.argv[5:]
    alone, batches = [], []  # batches: [files, names]
    for src in sources:
        with open(src, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if not src.endswith(".cpp") or "Q_OBJECT" in text:
            alone.append(src)
            continue
        names, macros = file_scope_names(src)
        for batch in batches:
            if len(batch[0]) < size and not (batch[1] & names):
                batch[0].append((src, macros))
                batch[1] |= names
                break
        else:
            batches.append([[(src, macros)], set(names)])
    os.makedirs(folder, exist_ok=True)
    out = []
    for i, (files, _) in enumerate(batches):
        lines = ["// Made by the build (cmake/batch_units.py): these units compiled as one.\n",
                 "// Two units that define one name at file scope are put in different batches;\n",
                 "// a clash after an edit goes away when cmake runs again.\n"]
        for src, macros in files:
            lines.append('#include "%s"\n' % os.path.relpath(src, root))
            lines.extend("#undef %s\n" % m for m in macros)
        path = os.path.join(folder, "%s_%d.cpp" % (target, i))
        write_if_changed(path, "".join(lines))
        out.append(path)
    print("\n".join(out + alone))


if __name__ == "__main__":
    main()
