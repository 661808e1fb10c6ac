#!/usr/bin/env python3
"""Recomputes the @REGX chain digests of a journal file.

Prints "checked N" when all N chain digest lines match, or "mismatch LINE" with the
1-based file line of the first chain digest line that does not.
"""
import base64
import hashlib
import sys

lines = open(sys.argv[1], "rb").read().split(b"\n")
i = lines.index(b"-----BEGIN PGP SIGNED MESSAGE-----\r") + 1
while lines[i].rstrip(b" \t\r") != b"":
    i += 1
sha = hashlib.sha1()
checked = 0
for n in range(i + 1, len(lines)):
    line = lines[n].rstrip(b" \t\r\n")
    if line.startswith(b"- "):
        line = line[2:]
    if line == b"-----BEGIN PGP SIGNATURE-----":
        break
    if line.startswith(b"@REGX="):
        if line[6:] != base64.b64encode(sha.digest()):
            print("mismatch", n + 1)
            sys.exit(0)
        checked += 1
    sha.update(line + b"\r\n")
print("checked", checked)
