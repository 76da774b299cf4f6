#!/usr/bin/python3
"""Compares two folders of PNGs by their paths below each folder.

Lists every PNG that differs with the number of its pixels that differ (a
size change counts every pixel of the larger image), and the PNGs that are
in one folder only. Ends with 0 when every PNG in both folders is the same
image, 1 when any differs or is missing on one side, 2 on a usage error.

Usage: scripts/png-diff.py <before folder> <after folder>

Pixels are compared as RGBA values, so two files that encode the same image
differently are the same here.
"""
import os
import sys

from PIL import Image, ImageChops


def pngs(root):
    found = set()
    for folder, _dirs, files in os.walk(root):
        for name in files:
            if name.lower().endswith(".png"):
                found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def differing_pixels(a_path, b_path):
    with Image.open(a_path) as a_file, Image.open(b_path) as b_file:
        a = a_file.convert("RGBA")
        b = b_file.convert("RGBA")
    if a.size != b.size:
        return max(a.size[0] * a.size[1], b.size[0] * b.size[1])
    if a.tobytes() == b.tobytes():
        return 0
    # A pixel differs when any of its four channels does.
    channels = ImageChops.difference(a, b).split()
    mask = channels[0]
    for channel in channels[1:]:
        mask = ImageChops.lighter(mask, channel)
    return sum(mask.point(lambda v: 1 if v else 0).histogram()[1:])


def main(argv):
    if len(argv) != 3 or not all(os.path.isdir(p) for p in argv[1:]):
        print("usage: png-diff.py <before folder> <after folder>", file=sys.stderr)
        return 2
    before, after = argv[1], argv[2]
    old, new = pngs(before), pngs(after)
    changed = 0
    for name in sorted(old & new):
        count = differing_pixels(os.path.join(before, name), os.path.join(after, name))
        if count:
            changed += 1
            print(f"differs: {name}: {count} pixels")
    for name in sorted(old - new):
        print(f"only before: {name}")
    for name in sorted(new - old):
        print(f"only after: {name}")
    missing = len(old ^ new)
    print(f"png-diff: {len(old & new)} compared, {changed} differ, {missing} on one side only")
    return 1 if changed or missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
