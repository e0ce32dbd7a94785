#!/usr/bin/env python3
"""Loads a Zelvora table with the standard library's csv module, as a user would, and checks
its columns and the type of every value.

    check_table.py TABLE NAME:TYPE ...

TYPE is int, real (a number, or NA for undefined), allele (A C G T -), or freq (the rest of
the columns, each real, named freq_...). Prints what is wrong and exits 1, or prints the
number of rows and exits 0.
"""
import csv
import math
import sys

ALLELES = {"A", "C", "G", "T", "-"}


def check_value(kind, text):
    if kind == "int":
        int(text)
    elif kind in ("real", "freq"):
        if text != "NA":
            value = float(text)
            if not math.isfinite(value):
                raise ValueError("not finite")
    elif kind == "allele":
        if text not in ALLELES:
            raise ValueError("not an allele")


def main():
    path, columns = sys.argv[1], [column.split(":") for column in sys.argv[2:]]
    with open(path, newline="", encoding="utf-8") as table:
        text = table.read()
    if "\r" in text or not text.endswith("\n"):
        print(f"{path}: line ends are not \\n alone")
        return 1
    rows = list(csv.DictReader(text.splitlines(), delimiter="\t"))
    header = next(csv.reader(text.splitlines(), delimiter="\t"))
    fixed = [name for name, kind in columns if kind != "freq"]
    wants_freq = any(kind == "freq" for _, kind in columns)
    if header[: len(fixed)] != fixed or (not wants_freq and len(header) != len(fixed)):
        print(f"{path}: columns {header}, expected {fixed}{' + freq_...' if wants_freq else ''}")
        return 1
    kinds = dict((name, kind) for name, kind in columns if kind != "freq")
    for name in header[len(fixed):]:
        if not name.startswith("freq_"):
            print(f"{path}: column {name} is not a frequency column")
            return 1
        kinds[name] = "freq"
    if len(set(header)) != len(header):
        print(f"{path}: column names repeat: {header}")
        return 1
    for number, row in enumerate(rows, start=2):
        if None in row or None in row.values():
            print(f"{path}:{number}: {len(header)} fields expected")
            return 1
        for name, text in row.items():
            try:
                check_value(kinds[name], text)
            except ValueError:
                print(f"{path}:{number}: column {name}: {text!r} is not of type {kinds[name]}")
                return 1
    print(f"{len(rows)} rows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
