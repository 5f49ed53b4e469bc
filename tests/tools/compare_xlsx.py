#!/usr/bin/python3
"""Compares two .xlsx files part by part, independently of the writer. The parts must
hold the same bytes; only the creation and modification times in docProps/core.xml
may differ, as they follow the wall clock. Prints the first difference; exit 1 then.

  compare_xlsx.py A B
"""
import re
import sys
import zipfile

STAMP = re.compile(rb"(<dcterms:(created|modified)[^>]*>)[^<]*(</dcterms:)")


def parts(path):
    with zipfile.ZipFile(path) as z:
        out = {}
        for name in z.namelist():
            data = z.read(name)
            if name == "docProps/core.xml":
                data = STAMP.sub(rb"\1\3", data)
            out[name] = data
        return out


def main():
    a, b = parts(sys.argv[1]), parts(sys.argv[2])
    if sorted(a) != sorted(b):
        print("different parts: %s / %s" % (sorted(a), sorted(b)))
        return 1
    for name in sorted(a):
        if a[name] != b[name]:
            print("part %s differs" % name)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
