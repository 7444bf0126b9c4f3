#!/usr/bin/env python3
"""Reads each CSV file named on the command line with Python's csv module, in its default
(spreadsheet) dialect, and prints one JSON list per file: its records, fields as written.
Empty lines give no record, and a byte-order mark at the start is not text."""
import csv
import json
import sys

files = []
for name in sys.argv[1:]:
    with open(name, newline="", encoding="utf-8-sig") as f:
        files.append([record for record in csv.reader(f) if record])
json.dump(files, sys.stdout, ensure_ascii=False)
