#!/usr/bin/python3
"""exiftool's reading of many files in one call, as plain lines.

Usage: exiftool_reading.py FILE...

Runs `exiftool -json -a -D -G1:4:5 -n -b -validate -warning -all:all` once
over all files and prints, for each file, a line "== FILE" followed by one line
per tag: "Group:Name#N<TAB>path<TAB>id<TAB>value". N counts the tags of one group and
name in the order exiftool reports them (1 for the first), so repeated tags
stay apart; the path is where exiftool found the tag ("JPEG-APP1-IFD0",
empty for tags of no place) and the id the tag number (empty when it has
none). Values are written as JSON, binary values as
exiftool's base64 text, so a value can be compared byte for byte.
"""
import json
import re
import subprocess
import sys


def main():
    files = sys.argv[1:]
    if not files:
        return 0
    run = subprocess.run(
        ["exiftool", "-json", "-a", "-D", "-G1:4:5", "-n", "-b", "-validate", "-warning", "-all:all", "-charset",
         "filename=utf8", "-@", "-"],
        input="\n".join(files).encode(), stdout=subprocess.PIPE, check=False)
    readings = json.loads(run.stdout.decode("utf-8", "replace"), object_pairs_hook=lambda pairs: pairs)
    out = sys.stdout
    for pairs in readings:
        source = dict(pairs).get("SourceFile", "")
        out.write("== %s\n" % source)
        seen = {}
        for key, value in pairs:
            if key == "SourceFile":
                continue
            parts = key.split(":")
            group, name = parts[0], parts[-1]
            path = "".join(p for p in parts[1:-1] if not re.fullmatch(r"Copy\d+", p))
            key = group + ":" + name
            seen[key] = seen.get(key, 0) + 1
            tag_id = ""
            if isinstance(value, list) and {k for k, _ in value} == {"id", "val"}:
                tag_id = str(dict(value)["id"])
                value = dict(value)["val"]
            text = json.dumps(value, ensure_ascii=True, sort_keys=True)
            out.write("%s#%d\t%s\t%s\t%s\n" % (key, seen[key], path, tag_id, text.replace("\n", "\\n")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
