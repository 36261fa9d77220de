#!/usr/bin/python3
"""Fails when a GoogleTest case of the test program shows its parameter as a byte dump.

GoogleTest prints a parameter that has no printer as its raw bytes ("48-byte object <00-40 ...>"),
which differ from build to build and say nothing about the case; the CTest names carry them too.
Each parameterised suite gives its parameter a PrintTo (and its cases readable names).
"""

import re
import subprocess
import sys

DUMP = re.compile(r"\d+-byte object <")


def main():
    if len(sys.argv) != 2:
        print("usage: check_test_names.py LUMVO-TESTS")
        return 2
    listing = subprocess.run([sys.argv[1], "--gtest_list_tests"], capture_output=True, text=True, timeout=120)
    if listing.returncode != 0:
        print(f"the test program could not list its tests (exit {listing.returncode}): {listing.stderr[-500:]}")
        return 1

    suite, dumps, cases = "", [], 0
    for line in listing.stdout.splitlines():
        if not line.startswith(" "):
            suite = line.strip()
            continue
        cases += 1
        if DUMP.search(line):
            dumps.append(suite + line.strip().split("  #")[0])

    for name in dumps:
        print(f"parameter shown as a byte dump: {name}")
    print(f"{cases} tests listed, {len(dumps)} with a byte dump")
    return 0 if cases > 0 and not dumps else 1


if __name__ == "__main__":
    sys.exit(main())
