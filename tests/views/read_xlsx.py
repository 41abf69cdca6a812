#!/usr/bin/env python3
"""Prints what a workbook holds as JSON, read with openpyxl (not with the library that wrote it):
the title, the sheet's size, its merged ranges, column widths, the title row's height, and each
cell's value, type, horizontal alignment, font size and borders."""
import datetime
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def summary(path):
    """Size, first and last row of a large sheet, read in openpyxl's read-only mode."""
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book.worksheets[0]
    first, last, rows = None, None, 0
    for row in sheet.iter_rows(values_only=True):
        rows += 1
        values = [v.strftime("%Y-%m-%d %H:%M:%S") if isinstance(v, datetime.datetime) else v for v in row]
        if first is None:
            first = values
        last = values
    json.dump({"rows": rows, "first": first, "last": last}, sys.stdout, ensure_ascii=False)


def main(path):
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    cells = []
    for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row, max_col=sheet.max_column):
        for cell in row:
            if isinstance(cell, openpyxl.cell.cell.MergedCell):
                cells.append({"row": cell.row, "column": cell.column, "type": "merged"})
                continue
            value = cell.value
            if isinstance(value, datetime.datetime):
                kind, value = "date", value.strftime("%Y-%m-%d %H:%M:%S")
            elif isinstance(value, (int, float)):
                kind = "number"
            elif value is None:
                kind = "empty"
            else:
                kind = "text"
            b = cell.border
            cells.append({
                "row": cell.row, "column": cell.column, "value": value, "type": kind,
                "format": cell.number_format,
                "align": cell.alignment.horizontal or "general",
                "size": cell.font.sz,
                "border": [b.left.style, b.right.style, b.top.style, b.bottom.style],
            })
    widths = {}
    for letter, dim in sheet.column_dimensions.items():
        # A span of columns shares one entry (min..max).
        for c in range(dim.min or 0, (dim.max or 0) + 1):
            if c > 0 and dim.width:
                widths[get_column_letter(c)] = dim.width
    json.dump({
        "sheets": len(book.worksheets),
        "title": book.properties.title,
        "max_row": sheet.max_row,
        "max_column": sheet.max_column,
        "merges": sorted(str(r) for r in sheet.merged_cells.ranges),
        "widths": widths,
        "row1_height": sheet.row_dimensions[1].height,
        "cells": cells,
    }, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    if sys.argv[1] == "--summary":
        summary(sys.argv[2])
    else:
        main(sys.argv[1])
