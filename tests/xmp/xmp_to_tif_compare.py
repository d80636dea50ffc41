#!/usr/bin/python3
"""Compares our export of a packet with exiftool's of the same packet.

Usage: xmp_to_tif_compare.py OURS REFERENCE

OURS is a picture our export wrote a packet into, REFERENCE a copy of the
same picture exiftool gave the packet's values with its xmp2iptc and
xmp2exif argument files. Their IPTC datasets and the Exif tags the export
writes are read with `exiftool -j -G1 -n`; every difference that is not one
of the export's own choices is printed as one line. Own choices: the urgency
from the rating, the program and its version, the headline as the user
comment, the date created as the file's date (306), the title as the Windows
title, the date taken from exif:DateTimeOriginal alone, and no record version
(2:00) in a record the save makes.
"""
import json
import subprocess
import sys

TAGS = ["-IPTC:all", "-EXIF:ImageDescription", "-EXIF:XPTitle", "-EXIF:Artist", "-EXIF:Copyright",
        "-EXIF:UserComment", "-EXIF:ModifyDate", "-EXIF:DateTimeOriginal", "-EXIF:CreateDate"]
OWN_CHOICES = {"IPTC:Urgency", "IPTC:OriginatingProgram", "IPTC:ProgramVersion", "ExifIFD:UserComment",
               "IFD0:ModifyDate", "IFD0:XPTitle", "ExifIFD:DateTimeOriginal",
               # A record the save makes keeps no version dataset (2:00).
               "IPTC:ApplicationRecordVersion"}


def readings(paths):
    """exiftool's reading of each file in one call, by its path."""
    run = subprocess.run(["exiftool", "-j", "-G1", "-n"] + TAGS + paths, stdout=subprocess.PIPE, check=False)
    found = {v["SourceFile"]: v for v in json.loads(run.stdout.decode("utf-8", "replace") or "[]")}
    return [{k: v for k, v in found.get(p, {}).items() if k != "SourceFile"} for p in paths]


def main():
    our, ref = readings(sys.argv[1:3])
    for key in sorted(set(ref) | set(our)):
        if key in OWN_CHOICES:
            continue
        a, b = ref.get(key), our.get(key)
        if isinstance(a, str) and isinstance(b, str) and a.rstrip() == b.rstrip():
            continue
        if a != b:
            print(f"{key}: exiftool {json.dumps(a, ensure_ascii=False)} against ours {json.dumps(b, ensure_ascii=False)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
