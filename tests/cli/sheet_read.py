#!/usr/bin/env python3
"""Reads a command sheet back as a spreadsheet program would, and prints what it holds as JSON.

  sheet_read.py xlsx FILE   every sheet: its name, cells (value and type), frozen cell, filter,
                            column widths
  sheet_read.py csv FILE    whether it starts with a byte order mark, and its rows
"""
import csv
import json
import sys


def read_xlsx(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        rows = []
        for row in sheet.iter_rows():
            rows.append([{"value": cell.value, "type": cell.data_type,
                          "format": cell.number_format} for cell in row])
        widths = {}
        for letter, dimension in sheet.column_dimensions.items():
            widths[letter] = dimension.width
        sheets.append({
            "name": sheet.title,
            "rows": rows,
            "freeze": sheet.freeze_panes,
            "filter": sheet.auto_filter.ref,
            "widths": widths,
        })
    return {"sheets": sheets}


def read_csv(path):
    with open(path, "rb") as raw:
        bom = raw.read(3) == b"\xef\xbb\xbf"
    with open(path, newline="", encoding="utf-8-sig") as text:
        rows = list(csv.reader(text, strict=True))
    return {"bom": bom, "rows": rows}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    result = read_xlsx(path) if kind == "xlsx" else read_csv(path)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
