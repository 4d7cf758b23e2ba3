#!/usr/bin/env python3
"""Reads a command sheet back as a spreadsheet program would, and prints what it holds as JSON.

  sheet_read.py xlsx FILE   every sheet: its name, cells (value, type, format, wrap), frozen
                            cell, filter, column widths, row heights, and how it prints (page
                            setup, print titles)
  sheet_read.py csv FILE    whether it starts with a byte order mark, and its rows
  sheet_read.py python FILE the CSV's frames (column 指令) read as Python reads a byte string
                            literal, each as spaced hex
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
                          "format": cell.number_format,
                          "wrap": bool(cell.alignment.wrap_text)} for cell in row])
        widths = {}
        for letter, dimension in sheet.column_dimensions.items():
            widths[letter] = dimension.width
        heights = {str(number): dimension.height
                   for number, dimension in sheet.row_dimensions.items() if dimension.height}
        setup = sheet.page_setup
        fit = sheet.sheet_properties.pageSetUpPr
        sheets.append({
            "name": sheet.title,
            "rows": rows,
            "freeze": sheet.freeze_panes,
            "filter": sheet.auto_filter.ref,
            "widths": widths,
            "heights": heights,
            "print": {
                "orientation": setup.orientation,
                "paper": setup.paperSize,
                "fitToPage": bool(fit is not None and fit.fitToPage),
                # Absent means 1, as the file format has it.
                "fitToWidth": 1 if setup.fitToWidth is None else int(setup.fitToWidth),
                "fitToHeight": 1 if setup.fitToHeight is None else int(setup.fitToHeight),
                "titleRows": sheet.print_title_rows,
            },
        })
    return {"sheets": sheets}


def read_csv(path):
    with open(path, "rb") as raw:
        bom = raw.read(3) == b"\xef\xbb\xbf"
    with open(path, newline="", encoding="utf-8-sig") as text:
        rows = list(csv.reader(text, strict=True))
    return {"bom": bom, "rows": rows}


def read_python(path):
    import ast

    rows = read_csv(path)["rows"]
    column = rows[0].index("指令")
    frames = []
    for row in rows[1:]:
        value = ast.literal_eval(row[column])
        if not isinstance(value, bytes):
            raise SystemExit("not a byte string: " + row[column])
        frames.append(" ".join("%02X" % b for b in value))
    return {"frames": frames}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    readers = {"xlsx": read_xlsx, "csv": read_csv, "python": read_python}
    result = readers[kind](path)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
