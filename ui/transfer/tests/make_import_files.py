#!/usr/bin/python3
"""Writes the import screens' sample files into the folder given (run by the
tests): three contacts of one group "Team" as a workbook (python3-openpyxl),
the workbook inside a .zip archive, the same three as a vCard 3.0 file
(python3-vobject), and a workbook of 30 contacts with three columns whose
headers the import does not know ("Work Email" 20 values, "Street" 15,
"City" 30)."""
import os
import sys
import zipfile

import openpyxl
import vobject

PEOPLE = [("Ada", "Lovelace", "555 0101", "ada@example.org"),
          ("Alan", "Turing", "555 0102", "alan@example.org"),
          ("Grace", "Hopper", "555 0103", "grace@example.org")]


def main(folder):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(["Groupname", "Firstname", "Lastname", "Mobile", "Emailaddresses"])
    for given, family, phone, email in PEOPLE:
        sheet.append(["Team", given, family, phone, email])
    xlsx = os.path.join(folder, "three.xlsx")
    book.save(xlsx)

    with zipfile.ZipFile(os.path.join(folder, "three.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.write(xlsx, "export/three.xlsx")

    with open(os.path.join(folder, "three.vcf"), "w", encoding="utf-8", newline="") as out:
        for given, family, phone, email in PEOPLE:
            card = vobject.vCard()
            card.add("n").value = vobject.vcard.Name(family=family, given=given)
            card.add("fn").value = given + " " + family
            tel = card.add("tel")
            tel.value = phone
            tel.type_param = "CELL"
            card.add("email").value = email
            card.add("categories").value = ["Team"]
            out.write(card.serialize())

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(["First Name", "Last Name", "Company", "Job Title", "Mobile Phone", "Email",
                  "Work Email", "Street", "City", "Birthday", "Note"])
    for r in range(1, 31):
        sheet.append(["F%d" % r, "L%d" % r, "ACME", "Clerk", "555 %04d" % r, "p%d@example.org" % r,
                      "w%d@example.org" % r if r % 3 else None,
                      "%d Main St" % r if r % 2 == 0 else None, "Springfield", None, "n%d" % r])
    book.save(os.path.join(folder, "left_out.xlsx"))


if __name__ == "__main__":
    main(sys.argv[1])
