// Files written by independent programs (python's csv module, openpyxl, xlwt)
// imported through a column map.
#include <fstream>

#include "formats/csv/CsvReader.h"
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"
#include "oldversion/engine/mapping/ImportWithFieldsMap.h"
#include "oldversion/engine/tests/MappingTestSupport.h"

namespace {

using Field = ColumnHeaderMapField;
using Lines = std::vector<std::string>;

// Writes the sample file of a format ("csv", "xlsx", "xls") at a path: a
// header row and rows of names, a phone with an apostrophe, two adjacent
// street columns, an e-mail label and value column, an instant-message pair,
// a birthday (a date cell, a serial number or a text), a note (3.5 as a
// number in workbooks), a photo cell; a blank row, a repeated row, a row with
// only a phone.
const char* kSampleScript = R"PY(
import sys, csv, datetime
fmt, path = sys.argv[1], sys.argv[2]
H = ["First Name", "Last Name", "Handy", "Home Street", "Home Street 2", "Home City",
     "Email Label", "Email", "IM Service", "IM User", "Birthday", "Note", "Photo"]
numbers = fmt != "csv"
ann = ["Ann", "M\u00fcller", "'0123", "1 Main St", "Flat 2", "Paris", "Home", "ann@x.org",
       "Skype", "ann.s", datetime.date(1980, 5, 17) if numbers else "1980-05-17", "first",
       "/etc/passwd"]
bob = ["Bob", "Jones", "555", "", "", "", "", "bob@x.org", "", "",
       44197 if numbers else "2021-01-01", 3.5 if numbers else "3.5", ""]
rows = [H, ann, [], bob, list(bob), ["", "", "777"] + [""] * 10, ["Cy"] + [""] * 11 + ["cy.jpg"]]
if fmt == "csv":
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        for r in rows:
            w.writerow(r)
            if r is ann:
                f.write("\r\n\r\n")  # more blank lines in the middle
elif fmt == "xlsx":
    import openpyxl
    wb = openpyxl.Workbook(); ws = wb.active
    for i, r in enumerate(rows):
        for j, v in enumerate(r):
            if v != "":
                cell = ws.cell(row=i + 1, column=j + 1, value=v)
                if isinstance(v, (int, float)):
                    cell.number_format = "0" if isinstance(v, int) else "0.0"
    wb.save(path)
else:
    import xlwt
    wb = xlwt.Workbook(); ws = wb.add_sheet("Contacts")
    day = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for i, r in enumerate(rows):
        for j, v in enumerate(r):
            if v != "":
                ws.write(i, j, v, day) if isinstance(v, datetime.date) else ws.write(i, j, v)
    wb.save(path)
)PY";

std::vector<Field> sampleMap() {
    Field mobile = Field::initWithColumnHeader(std::string("Mobile"), 14, std::string("Mobile"));
    mobile.colIndex = 3;  // matches the third column whatever its header
    return {Field::initWithColumnHeader(std::string("First Name"), 1),
            Field::initWithColumnHeader(std::string("last name"), 3),
            mobile,
            Field::initWithColumnHeader(std::string("Home Street"), 23, std::string("Home")),
            Field::initWithColumnHeader(std::string("Home City"), 24, std::string("Home")),
            Field::initWithColumnHeaderMapToFieldLabel(std::string("Email Label"), 1),
            Field::initWithColumnHeaderMapToFieldValue(std::string("Email"), 1),
            Field::initWithColumnHeader(std::string("IM Service"), 17, std::string("Work")),
            Field::initWithColumnHeader(std::string("IM User"), 18, std::string("Work")),
            Field::initWithColumnHeader(std::string("Birthday"), 13),
            Field::initWithColumnHeader(std::string("Note"), 29),
            Field::initWithColumnHeader(std::string("Photo"), 30)};
}

class ImportWithFieldsMapTest : public OldEngineTest {
  protected:
    void SetUp() override {
        OldEngineTest::SetUp();
        CommonUtilObject::setDeviceRegionCode("US");
        root_ = home_ + "/unzip/";
        ASSERT_EQ(AppHome::makeFolders(root_ + "photos", 0700), 0);
        std::ofstream(root_ + "photos/cy.jpg") << "CYPHOTO";
    }
    void TearDown() override {
        CommonUtilObject::setDeviceRegionCode(std::nullopt);
        OldEngineTest::TearDown();
    }

    // The sample file of a format, made by its independent program.
    std::string sample(const std::string& format) {
        const std::string path = home_ + "/sample." + format;
        std::ofstream(home_ + "/sample.py") << kSampleScript;
        int rc = std::system(
            (std::string(independent::kPython) + " " + home_ + "/sample.py " + format + " " + path)
                .c_str());
        EXPECT_EQ(rc, 0);
        return path;
    }

    // Imports every row; the records described, in order.
    std::vector<Lines> importAll(ImportWithFieldsMap& importer,
                                 std::vector<ContactsObject>* records = nullptr) {
        std::vector<Lines> described;
        FieldsMapError error;
        for (int guard = 0; !importer.importIsLastRow(); ++guard) {
            if (guard > 1000) {
                ADD_FAILURE() << "the import does not end";
                break;
            }
            std::optional<ContactsObject> contact;
            int rc = importer.importAContact(contact, error);
            EXPECT_TRUE(rc == 0 || rc == 1) << rc << " " << error.message;
            if (rc != 1) continue;
            described.push_back(describe(contact));
            if (records) records->push_back(*contact);
        }
        return described;
    }

    std::string root_;
};

Lines ann() {
    return {"name:Ann|Müller|",
            "birthday:1980-05-17",
            "note:first",
            "phone:Mobile=0123",
            "email:Home=ann@x.org",
            "im:Work=service=Skype,username=ann.s",
            "address:Home=City=Paris,Street=1 Main St\nFlat 2"};
}
Lines bob(const char* note) {
    return {"name:Bob|Jones|", "birthday:2021-01-01", std::string("note:") + note,
            "phone:Mobile=555", "email:Work=bob@x.org"};
}

TEST_F(ImportWithFieldsMapTest, ACsvAnXlsxAndAnXlsGiveTheExpectedContacts) {
    REQUIRE_PYTHON_MODULES("openpyxl, xlwt");
    struct Case {
        const char* format;
        const char* note;  // 3.5 is text in the CSV, a number in the workbooks
    } cases[] = {{"csv", "3.5"}, {"xlsx", "4"}, {"xls", "4"}};
    for (const Case& c : cases) {
        ImportWithFieldsMap importer(sample(c.format), root_, sampleMap());
        importer.loadFullImage = true;
        FieldsMapError error;
        ASSERT_EQ(importer.importBegin(error), 0) << c.format << ": " << error.message;
        ASSERT_EQ(importer.getFileColumnMapFields().size(), 13u) << c.format;
        // The second street column matches the street mapping by its header.
        EXPECT_EQ(importer.getFileColumnMapFields()[4].mapToField, 23) << c.format;
        EXPECT_EQ(importer.getFileColumnMapFields()[2].fieldLabel,
                  std::optional<std::string>("Mobile"));
        if (std::string(c.format) == "xls") {
            // A picture taken out of the workbook for the repeated row's photo cell.
            std::ofstream(importer.excelImageRootPath + "___4-12.jpg") << "PICTURE";
        }
        std::vector<ContactsObject> records;
        std::vector<Lines> got = importAll(importer, &records);
        importer.importEnd();
        std::vector<Lines> expected = {ann(), bob(c.note), {"name:Cy||"}};
        if (std::string(c.format) == "xls") expected.insert(expected.begin() + 2, bob(c.note));
        EXPECT_EQ(got, expected) << c.format;
        ASSERT_EQ(records.size(), expected.size());
        // "/etc/passwd" gives no photo; a name is found below the import's folder.
        EXPECT_EQ(records.front().imageFilePath, "") << c.format;
        EXPECT_EQ(records.back().imageFilePath, root_ + "photos/cy.jpg") << c.format;
        EXPECT_EQ(records.back().imageData, "CYPHOTO") << c.format;
        if (std::string(c.format) == "xls") {
            EXPECT_EQ(records[2].imageData, "PICTURE");
        }
        EXPECT_EQ(importer.importGetRowNo(), 0);
    }
}

TEST_F(ImportWithFieldsMapTest, ACsvRowPastTheRowLimitIsNamedInTheResult) {
    // python3's csv module writes a row whose note passes the reader's 16 MB
    // row limit between two contacts: the rows around it import, and the
    // result names the refused row.
    REQUIRE_PYTHON_MODULES("csv");
    const std::string path = home_ + "/huge.csv";
    std::ofstream(home_ + "/huge.py") << R"PY(
import sys, csv
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["First Name", "Last Name", "Note"])
    w.writerow(["Ann", "Lee", "short"])
    w.writerow(["Big", "Note", "n" * int(sys.argv[2])])
    w.writerow(["Bob", "Lee", "short"])
)PY";
    ASSERT_EQ(std::system((std::string(independent::kPython) + " " + home_ + "/huge.py " + path +
                           " " + std::to_string(CSV_ROW_DATA_LIMIT))
                              .c_str()),
              0);
    ImportWithFieldsMap importer(path, root_,
                                 {Field::initWithColumnHeader(std::string("First Name"), 1),
                                  Field::initWithColumnHeader(std::string("Last Name"), 3),
                                  Field::initWithColumnHeader(std::string("Note"), 29)});
    FieldsMapError error;
    ASSERT_EQ(importer.importBegin(error), 0) << error.message;
    EXPECT_EQ(importer.importSkippedRowsMessage(), "");
    std::vector<Lines> got = importAll(importer);
    importer.importEnd();
    EXPECT_EQ(got, (std::vector<Lines>{{"name:Ann|Lee|", "note:short"},
                                       {"name:Bob|Lee|", "note:short"}}));
    EXPECT_EQ(importer.importRefusedRows().tooLarge, 1);
    EXPECT_EQ(importer.importSkippedRowsMessage(),
              "Not imported from the file 'huge.csv': 1 row(s) larger than the limit of 16 MB for "
              "one row (the first is row 3).");
}

TEST_F(ImportWithFieldsMapTest, HeadersAndPreviewRowsWithStoredMappings) {
    REQUIRE_PYTHON_MODULES("openpyxl");
    CustomMapFieldsDB::shared().addMapField(
        Field::initWithColumnHeader(std::string("Email"), 15, std::string("Home")), false, false);
    const std::string path = sample("xlsx");
    ImportWithFieldsMap importer(path, root_, {});
    std::vector<Field> headers;
    FieldsMapError error;
    ASSERT_EQ(importer.readColumnHeaders(headers, error), 0) << error.message;
    ASSERT_EQ(headers.size(), 13u);
    EXPECT_EQ(headers[7].columnHeader, std::optional<std::string>("Email"));
    EXPECT_EQ(headers[7].mapToField, 15);
    EXPECT_EQ(headers[7].colIndex, 8);
    EXPECT_EQ(headers[0].mapType, 0);
    std::vector<std::string> row;
    ASSERT_EQ(importer.readARow(row, error), 1);
    EXPECT_EQ(row[0], "Ann");
    EXPECT_EQ(row[2], "'0123");
    EXPECT_EQ(row[10], "1980-05-17");             // cells as the sheet shows them
    ASSERT_EQ(importer.readARow(row, error), 1);  // past the blank row
    EXPECT_EQ(row[0], "Bob");
    EXPECT_EQ(row[11], "3.5");
    importer.readEnd();
    EXPECT_FALSE(util_dir_exists(CommonUtilObject::temporaryFilePath() + "_xlsx_work"));
}

TEST_F(ImportWithFieldsMapTest, BadFilesGiveTheirErrors) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t code;
        const char* message;
    } cases[] = {
        {"missing.csv", "", 1, "The file 'missing.csv' does not exist."},
        {"notes.txt", "plain text", 2,
         "The file 'notes.txt' is not a valid Excel 97-2003 worksheet."},
        {"broken.xlsx", "PK\x03\x04garbage", 2,
         "The file 'broken.xlsx' is not a valid Excel worksheet."},
        {"broken.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "short", 2,
         "The file 'broken.xls' is not a valid Excel 97-2003 worksheet."},
        // A title row past the CSV reader's field limit.
        {"wide.CSV", std::string(CSV_MAX_FIELDS, ',') + "\n", 4,
         "The file 'wide.CSV' is not a valid CSV file"},
    };
    for (const Case& c : cases) {
        const std::string path = home_ + "/" + c.name;
        if (c.code != 1) std::ofstream(path, std::ios::binary) << c.bytes;
        ImportWithFieldsMap importer(path, root_, sampleMap());
        FieldsMapError error;
        EXPECT_EQ(importer.importBegin(error), c.code) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_EQ(error.domain, "ImportWithFieldsMapErrorDomain") << c.name;
        EXPECT_EQ(error.message, c.message) << c.name;
        importer.importEnd();
    }
}

TEST_F(ImportWithFieldsMapTest, AThousandColumns) {
    REQUIRE_PYTHON_MODULES("openpyxl");
    runMappingPython(home_,
                     "import csv, openpyxl\n"
                     "H=['First Name']+['Col %d' % i for i in range(1,1000)]\n"
                     "R=['Wide']+['v%d' % i for i in range(1,1000)]\n"
                     "w=csv.writer(open('" +
                         home_ +
                         "/wide.csv','w',newline=''))\n"
                         "w.writerow(H); w.writerow(R)\n"
                         "wb=openpyxl.Workbook(); ws=wb.active; ws.append(H); ws.append(R)\n"
                         "wb.save('" +
                         home_ + "/wide.xlsx')\n");
    // The CSV reader reads a row of 1,000 fields whole.
    ImportWithFieldsMap csv(home_ + "/wide.csv", root_, sampleMap());
    FieldsMapError error;
    ASSERT_EQ(csv.importBegin(error), 0) << error.message;
    EXPECT_EQ(importAll(csv), (std::vector<Lines>{{"name:Wide||", "phone:Mobile=v2"}}));
    csv.importEnd();

    // A row past the reader's field limit in the middle: skipped, and the
    // rows after it are read.
    std::ofstream(home_ + "/middle.csv") << "First Name,Last Name\nAnn,Lee\n\n"
                                         << std::string(CSV_MAX_FIELDS, ',') << "\nBob,Ray\n";
    ImportWithFieldsMap middle(home_ + "/middle.csv", root_, sampleMap());
    ASSERT_EQ(middle.importBegin(error), 0);
    EXPECT_EQ(importAll(middle), (std::vector<Lines>{{"name:Ann|Lee|"}, {"name:Bob|Ray|"}}));
    middle.importEnd();
    // A row range past what the reader counted still ends: the unreadable row
    // and every read at the end of the file count as rows.
    ASSERT_EQ(middle.importBegin(error), 0);
    middle.importSetRowNum(60);
    EXPECT_EQ(importAll(middle), (std::vector<Lines>{{"name:Ann|Lee|"}, {"name:Bob|Ray|"}}));
    EXPECT_EQ(middle.importGetRowNo(), 60);
    middle.importEnd();

    ImportWithFieldsMap xlsx(home_ + "/wide.xlsx", root_, sampleMap());
    std::vector<Field> headers;
    ASSERT_EQ(xlsx.readColumnHeaders(headers, error), 0);
    ASSERT_EQ(headers.size(), 1000u);
    EXPECT_EQ(headers[999].columnHeader, std::optional<std::string>("Col 999"));
    xlsx.readEnd();
    ASSERT_EQ(xlsx.importBegin(error), 0);
    // The map's entry for column 3 takes the third column whatever its header.
    EXPECT_EQ(importAll(xlsx), (std::vector<Lines>{{"name:Wide||", "phone:Mobile=v2"}}));
    xlsx.importEnd();
}

TEST_F(ImportWithFieldsMapTest, XlsCellsEightBitTextEmptyFirstRowAndUnreadableCells) {
    REQUIRE_PYTHON_MODULES("xlwt");
    // Row 0 exists without cells; the header is row 1. B3 holds 300 CJK
    // characters: more than the preview's cell buffer takes.
    runMappingPython(home_,
                     "import xlwt\n"
                     "wb=xlwt.Workbook(); ws=wb.add_sheet('s')\n"
                     "ws.row(0).height_mismatch=True; ws.row(0).height=600\n"
                     "ws.write(1,0,'First Name'); ws.write(1,1,'Note')\n"
                     "ws.write(2,0,'Zo\\u00eb'); ws.write(2,1,'\\u5f20'*300)\n"
                     "ws.write(3,0,'Fran\\u00e7ois'); ws.write(3,1,'caf\\u00e9 cr\\u00e8me')\n"
                     "wb.save('" +
                         home_ + "/cells.xls')\n");
    const std::vector<Field> map = {Field::initWithColumnHeader(std::string("First Name"), 1),
                                    Field::initWithColumnHeader(std::string("Note"), 29)};
    ImportWithFieldsMap preview(home_ + "/cells.xls", root_, map);
    std::vector<Field> headers;
    FieldsMapError error;
    ASSERT_EQ(preview.readColumnHeaders(headers, error), 0) << error.message;
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[1].columnHeader, std::optional<std::string>("Note"));
    std::vector<std::string> row;
    EXPECT_EQ(preview.readARow(row, error), 3);
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.message.rfind("Unable to get the value of cell B3 (error code ", 0), 0u)
        << error.message;
    // The row is not passed: reading again gives the same error.
    FieldsMapError again;
    EXPECT_EQ(preview.readARow(row, again), 3);
    EXPECT_EQ(again.message, error.message);
    preview.readEnd();

    // The import's buffer takes the long text; 8-bit text reads as Latin-1.
    ImportWithFieldsMap importer(home_ + "/cells.xls", root_, map);
    ASSERT_EQ(importer.importBegin(error), 0) << error.message;
    std::vector<ContactsObject> records;
    importAll(importer, &records);
    importer.importEnd();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].firstName, "Zoë");
    EXPECT_EQ(records[0].note.size(), 900u);
    EXPECT_EQ(records[1].firstName, "François");
    EXPECT_EQ(records[1].note, "café crème");
}

}  // namespace
