#!/usr/bin/python3
"""Compares two XMP readings of exiftool property by property.

Usage: xmp_from_tif_compare.py REFERENCE OURS [REFERENCE OURS ...]

REFERENCE is a picture exiftool gave XMP from its own Exif, GPS and IPTC
values, OURS the packet our import made from the same picture. Both are read
with `exiftool -xmp:all -n -j -G1 -struct`, all files in one call; every difference that is not one
the import intends is printed as one line. Intended: the title from the file
name, the date created as the date taken, the lens and the ISO as texts,
coordinates in whole seconds, a zone on Exif dates, Contact names among the
keywords, and what exiftool files under xmp: and exifEX:.
"""
import datetime
import json
import subprocess
import sys

SKIPPED_GROUPS = {"XMP-x", "XMP-xmp", "XMP-exifEX", "XMP-pdf", "XMP-xmpRights",
                  "XMP-zcs", "XMP-xmpMM"}
INTENDED = {"XMP-dc:Title", "XMP-aux:Lens", "XMP-exif:ISO", "XMP-photoshop:DateCreated",
            # exiftool files these two under xmp: (CreateDate, ModifyDate).
            "XMP-exif:DateTimeDigitized", "XMP-tiff:DateTime"}
# exiftool's copy writes these rounded to the digits it shows: an F number
# and a focal length to one decimal, a time to the fraction it shows.
ROUNDED = {"XMP-exif:ApertureValue": 0.051, "XMP-exif:MaxApertureValue": 0.051, "XMP-exif:FNumber": 0.051,
           "XMP-exif:FocalLength": 0.051}
ROUNDED_RELATIVE = {"XMP-exif:ShutterSpeedValue": 0.01, "XMP-exif:ExposureTime": 0.01}
COORDINATES = {"XMP-exif:GPSLatitude", "XMP-exif:GPSLongitude", "XMP-exif:GPSDestLatitude",
               "XMP-exif:GPSDestLongitude"}


def readings(paths):
    """exiftool's reading of each file, by its path (empty when it read none)."""
    run = subprocess.run(["exiftool", "-xmp:all", "-n", "-j", "-G1", "-struct"] + paths, stdout=subprocess.PIPE,
                         check=False)
    found = {v["SourceFile"]: v for v in json.loads(run.stdout.decode("utf-8", "replace") or "[]")}
    return {p: {k: v for k, v in found.get(p, {}).items()
                if k != "SourceFile" and k.split(":")[0] not in SKIPPED_GROUPS} for p in paths}


def instant(text):
    """A date-time text as naive local digits, or as UTC when it names a zone."""
    text = str(text)
    base = datetime.datetime.strptime(text[:19], "%Y:%m:%d %H:%M:%S")
    zone = text[19:].lstrip(".0123456789")
    if zone == "Z":
        return base, True
    if zone[:1] in "+-" and len(zone) >= 6:
        sign = 1 if zone[0] == "+" else -1
        return base - sign * datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[4:6])), True
    return base, False


def same(key, ref, our):
    if isinstance(ref, dict) and isinstance(our, dict):
        return set(ref) == set(our) and all(same(key, ref[k], our[k]) for k in ref)
    if isinstance(ref, list) and isinstance(our, list):
        return len(ref) == len(our) and all(same(key, a, b) for a, b in zip(ref, our))
    if isinstance(ref, list) and len(ref) == 1:
        return same(key, ref[0], our)
    if isinstance(our, list) and len(our) == 1:
        return same(key, ref, our[0])
    try:
        a, b = float(ref), float(our)
    except (TypeError, ValueError):
        a = b = None
    if a is not None and not isinstance(ref, bool) and not isinstance(our, bool):
        if key in ROUNDED:
            return abs(a - b) <= ROUNDED[key]
        if key in ROUNDED_RELATIVE:
            return abs(a - b) <= ROUNDED_RELATIVE[key] * abs(a)
        return abs(a - b) <= 1e-6 * max(1.0, abs(a))
    if isinstance(ref, str) and len(ref) >= 19 and ref[4:5] == ":" and ref[10:11] == " ":
        try:
            (a, az), (b, bz) = instant(ref), instant(our)
        except ValueError:
            return False
        # A time without zone is local time: ours names the zone of it.
        return a == b or (not az and str(our)[:19] == ref[:19])
    return ref == our


# exiftool's copy of an APEX shutter speed of -2^31 reads 1, where its reading
# of the Exif value reads 0, as ours does.
KNOWN = {("ref_Canon.jpg", "XMP-exif:ShutterSpeedValue")}


def blank(value):
    return isinstance(value, str) and not value.strip()


def compare(name, ref, our):
    """Prints the differences of one pair, each line led by Name."""
    def say(line):
        print(f"{name}: {line}")
    for key in sorted(set(ref) | set(our)):
        if key in INTENDED or (name, key) in KNOWN:
            continue
        # Exif pads its texts with blanks: the import drops them.
        if isinstance(ref.get(key), str) and isinstance(our.get(key), str) and ref[key].rstrip() == our[key]:
            continue
        if key not in our and blank(ref[key]):
            continue
        if key not in our:
            say(f"missing {key} = {json.dumps(ref[key])}")
        elif key not in ref:
            say(f"extra {key} = {json.dumps(our[key])}")
        elif key in COORDINATES:
            if abs(float(ref[key]) - float(our[key])) > 0.5 / 3600 + 1e-9:
                say(f"differs {key}: {ref[key]} against ours {our[key]}")
        elif key == "XMP-dc:Subject":
            if not set(ref[key]) <= set(our[key]):
                say(f"differs {key}: {json.dumps(ref[key])} against ours {json.dumps(our[key])}")
        elif not same(key, ref[key], our[key]):
            say(f"differs {key}: {json.dumps(ref[key])} against ours {json.dumps(our[key])}")


def main():
    paths = sys.argv[1:]
    if not paths or len(paths) % 2:
        sys.exit(__doc__)
    found = readings(paths)
    for ref, our in zip(paths[0::2], paths[1::2]):
        compare(ref.rsplit("/", 1)[-1], found[ref], found[our])
    return 0


if __name__ == "__main__":
    sys.exit(main())
