# The independent program's side of the .xlsx compare scripts: openpyxl in
# read_only mode opens the workbook and reads every row's values. Prints the
# seconds taken and the number of non-empty cells.
import sys
import time

from openpyxl import load_workbook

t0 = time.perf_counter()
wb = load_workbook(sys.argv[1], read_only=True)
ws = wb.worksheets[0]
cells = 0
for row in ws.iter_rows(values_only=True):
    for v in row:
        if v is not None:
            cells += 1
wb.close()
print("%.4f %d" % (time.perf_counter() - t0, cells))
