#!/usr/bin/python3
# Writes the contacts of a cells file (sheet_bench's "cells<N>.tsv": the
# simple layout's English headers, then one line a contact, cells separated by
# tabs, "\n", "\t", "\r" and "\\" escaped) as a Gmail CSV with python's csv
# module: the same contacts as the workbook openpyxl wrote from that file.
#
#   cells_to_gmail_csv.py cells.tsv contacts.csv
#
# Multi-valued cells hold "Label: value" lines (phones, e-mail addresses,
# web sites); an address cell holds a "Label:" line, then "Part value" lines.
import csv
import sys

PARTS = {"Street": "Street", "City": "City", "State": "Region", "Zip": "Postal Code", "Country": "Country"}
FIXED = ["Name", "Given Name", "Additional Name", "Family Name", "Given Name Yomi", "Additional Name Yomi",
         "Family Name Yomi", "Name Prefix", "Name Suffix", "Nickname", "Birthday", "Notes", "Group Membership"]


def unescape(cell):
    out, i = [], 0
    while i < len(cell):
        if cell[i] == "\\" and i + 1 < len(cell):
            out.append({"n": "\n", "t": "\t", "r": "\r"}.get(cell[i + 1], cell[i + 1]))
            i += 2
        else:
            out.append(cell[i])
            i += 1
    return "".join(out)


def labeled(cell):
    out = []
    for line in cell.split("\n"):
        label, sep, value = line.partition(": ")
        if sep and value:
            out.append((label, value))
    return out


def addresses(cell):
    out = []
    for line in cell.split("\n"):
        if line.endswith(":") and " " not in line[:-1]:
            out.append({"Type": line[:-1]})
        elif out:
            key, _, value = line.partition(" ")
            if key in PARTS:
                out[-1][PARTS[key]] = value
    return out


def contact(get):
    c = {"Given Name": get("Firstname"), "Additional Name": get("Middlename"), "Family Name": get("Lastname"),
         "Given Name Yomi": get("FirstnamePhonetic"), "Additional Name Yomi": get("MiddlenamePhonetic"),
         "Family Name Yomi": get("LastnamePhonetic"), "Nickname": get("Nickname"), "Name Prefix": get("Prefix"),
         "Name Suffix": get("Suffix"), "Birthday": get("Birthday"), "Notes": get("Note"),
         "Group Membership": " ::: ".join(g for g in get("Groupname").split("\n") if g),
         "Organization 1 - Name": get("Company"), "Organization 1 - Title": get("Jobtitle"),
         "Organization 1 - Department": get("Department")}
    c["Name"] = " ".join(p for p in (c["Given Name"], c["Additional Name"], c["Family Name"]) if p)
    for kind, column in (("Phone", "Phonenumbers"), ("E-mail", "Emailaddresses"), ("Website", "WebsiteURLs")):
        for n, (label, value) in enumerate(labeled(get(column)), 1):
            c["%s %d - Type" % (kind, n)] = label
            c["%s %d - Value" % (kind, n)] = value
    for n, a in enumerate(addresses(get("Addresses")), 1):
        for part, value in a.items():
            c["Address %d - %s" % (n, part)] = value
    return c


def numbered_order(key):
    kind, number = key.split(" ")[:2]
    return (kind, int(number) if number.isdigit() else 0, key)


def main(cells_path, csv_path):
    with open(cells_path, encoding="utf-8") as f:
        lines = [[unescape(c) for c in line.rstrip("\n").split("\t")] for line in f]
    header = {name: i for i, name in enumerate(lines[0])}
    rows = []
    for r in lines[1:]:
        rows.append(contact(lambda name: r[header[name]] if header[name] < len(r) else ""))
    numbered = sorted({k for c in rows for k in c if k not in FIXED}, key=numbered_order)
    with open(csv_path, "w", newline="", encoding="utf-8") as f:
        w = csv.DictWriter(f, fieldnames=FIXED + numbered, restval="")
        w.writeheader()
        w.writerows(rows)
    print(len(rows))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
