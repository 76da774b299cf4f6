// Shared pieces of the interchange layout tests (vCard, Gmail and Outlook
// CSV, Outlook workbook): a device store seeded with contacts that use every
// field, the export and import loops of the row protocol, and running the
// independent programs (/usr/bin/python3, LibreOffice) that read and write
// the same files.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/csv/CsvReader.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/tests/DeviceEngineTestSupport.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/foundation/FoundationUtil.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/TempFolder.h"

namespace interchange {

inline std::string fixtures() {
    return std::string(TABULON_FIXTURES) + "/interchange/";
}

// Runs a shell command; its standard output goes to `out`. The exit status.
inline int run(const std::string& command, std::string* out = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (out) out->append(buffer, n);
    }
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a python3 program given as text with the arguments; its output in `out`.
inline int python(const std::string& folder, const std::string& program,
                  const std::vector<std::string>& args, std::string* out = nullptr) {
    const std::string script = folder + "/program.py";
    foundation_write_file_atomically(script, program);
    std::string command = std::string(independent::kPython) + " " + script;
    for (const std::string& arg : args) command += " '" + arg + "'";
    return run(command + " 2>&1", out);
}

// Lines of a text.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Dumps the cells of a CSV file as python3's csv module reads them, or of the
// first sheet of an .xlsx workbook as openpyxl reads it: one line per
// non-empty cell, "row col hex-of-UTF-8".
inline const char* kDumpCells = R"(
import csv, sys
def dump(rows):
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            v = '' if v is None else str(v)
            if v: print(r, c, v.encode('utf-8').hex())
if sys.argv[1].endswith('.csv'):
    dump(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))
else:
    import openpyxl
    dump(openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True))
)";

// The same dump of the cells our own CSV reader gives.
inline std::string ourCells(const std::string& path) {
    std::string out;
    EXPECT_EQ(csv_open(path.c_str(), nullptr, nullptr, nullptr), 0);
    for (int r = 0;; ++r) {
        int count = 0;
        const unsigned char* row = nullptr;
        if (csv_read_row(&count, &row) != 0 || count == 0) break;
        for (int c = 0; c < count; ++c) {
            const unsigned char* bytes = nullptr;
            size_t length = 0;
            csv_row_field(row, count, c, &bytes, &length);
            if (length <= 1) continue;
            static const char* hex = "0123456789abcdef";
            std::string h;
            for (size_t i = 0; i + 1 < length; ++i) {
                h += hex[bytes[i] >> 4];
                h += hex[bytes[i] & 15];
            }
            out += std::to_string(r) + " " + std::to_string(c) + " " + h + "\n";
        }
    }
    csv_close();
    return out;
}

// What python3's csv module and LibreOffice read from a CSV file we wrote
// equals what we wrote (read back by our reader). The file has `columns`
// columns; LibreOffice takes each as text, so that dates and numbers stay as
// written.
inline void expectIndependentReadersAgree(const std::string& work, const std::string& path,
                                          size_t columns) {
    const std::string ours = ourCells(path);
    ASSERT_GT(lines(ours).size(), 20u);
    std::string python3;
    ASSERT_EQ(python(work, kDumpCells, {path}, &python3), 0) << python3;
    EXPECT_EQ(python3, ours);

    REQUIRE_SOFFICE();
    std::string formats;
    for (size_t c = 1; c <= columns; ++c) formats += (c > 1 ? "/" : "") + std::to_string(c) + "/2";
    const std::string base = util_base_name_without_ext(path);
    const std::string command = "cd '" + work + "' && " + independent::sofficeRuntimeIn(work) + "soffice -env:UserInstallation=file://" +
                                work + "/lo --headless --infilter='CSV:44,34,76,1," + formats +
                                "' --convert-to xlsx --outdir '" + work + "' '" + path +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(run(command), 0);
    std::string libreoffice;
    ASSERT_EQ(python(work, kDumpCells, {work + "/" + base + ".xlsx"}, &libreoffice), 0)
        << libreoffice;
    EXPECT_EQ(libreoffice, ours);
}

// The export of the working set through one layout's row protocol.
struct ExportSteps {
    std::function<int32_t(ContactsUtilObject&, const std::string&)> begin;
    std::function<int32_t(ContactsUtilObject&, std::string&)> row;
    std::function<int32_t(ContactsUtilObject&)> end;
};
inline int32_t exportAll(ContactsUtilObject& engine, const ExportSteps& steps,
                         const std::string& path, std::vector<std::string>* names = nullptr) {
    int32_t result = steps.begin(engine, path);
    if (result != 0) return result;
    for (;;) {
        std::string name;
        int32_t r = steps.row(engine, name);
        if (r == -1) break;
        if (r != 0) return r;
        if (names) names->push_back(name);
    }
    return steps.end(engine);
}

// The import of a file through one layout's row protocol: every record handed
// out with result 1. A row loop that runs past the file's rows fails.
struct ImportSteps {
    std::function<int32_t(ContactsUtilObject&, const std::string&, ImportErrorObject&)> begin;
    std::function<int32_t(ContactsUtilObject&, std::optional<ContactsObject>&, ImportErrorObject&)>
        row;
    std::function<int32_t(ContactsUtilObject&)> end;
};
struct Imported {
    int32_t begin = 0;
    ImportErrorObject error;
    std::vector<ContactsObject> records;
    int32_t calls = 0;
};
inline Imported importAll(ContactsUtilObject& engine, const ImportSteps& steps,
                          const std::string& path) {
    Imported out;
    out.begin = steps.begin(engine, path, out.error);
    if (out.begin != 0) return out;
    while (engine.rowNo < engine.rowNum) {
        std::optional<ContactsObject> record;
        int32_t r = steps.row(engine, record, out.error);
        if (r == 1 && record) out.records.push_back(*record);
        if (r < 0) break;
        if (++out.calls > 100000) {
            ADD_FAILURE() << "the row loop does not end";
            break;
        }
    }
    steps.end(engine);
    return out;
}

inline const ExportSteps kVcfExport = {
    [](ContactsUtilObject& e, const std::string& p) {
        return e.exportVCF(p, "default", 0, false, 0);
    },
    [](ContactsUtilObject& e, std::string& n) { return e.exportVCFARow(n); },
    [](ContactsUtilObject& e) { return e.exportVCFEnd(); }};
inline const ImportSteps kVcfImport = {
    [](ContactsUtilObject& e, const std::string& p, ImportErrorObject& err) {
        return e.importVCFBegin(p, err);
    },
    [](ContactsUtilObject& e, std::optional<ContactsObject>& r, ImportErrorObject& err) {
        return e.importVCFAContact(r, err);
    },
    [](ContactsUtilObject& e) { return e.importVCFEnd(false); }};
inline const ExportSteps kGmailExport = {
    [](ContactsUtilObject& e, const std::string& p) {
        return e.exportGmailCSVBegin(p, "default", 0, false, 0);
    },
    [](ContactsUtilObject& e, std::string& n) { return e.exportGmailCSVARow(n); },
    [](ContactsUtilObject& e) { return e.exportGmailCSVEnd(); }};
inline const ImportSteps kGmailImport = {
    [](ContactsUtilObject& e, const std::string& p, ImportErrorObject& err) {
        return e.importGmailCSVBegin(p, err);
    },
    [](ContactsUtilObject& e, std::optional<ContactsObject>& r, ImportErrorObject& err) {
        return e.importGmailCSVAContact(r, err);
    },
    [](ContactsUtilObject& e) { return e.importGmailCSVEnd(); }};
inline const ExportSteps kOutlookCsvExport = {
    [](ContactsUtilObject& e, const std::string& p) {
        return e.exportOutlookCSVBegin(p, "default", 0, false, 0);
    },
    [](ContactsUtilObject& e, std::string& n) { return e.exportOutlookCSVARow(n); },
    [](ContactsUtilObject& e) { return e.exportOutlookCSVEnd(); }};
inline const ImportSteps kOutlookCsvImport = {
    [](ContactsUtilObject& e, const std::string& p, ImportErrorObject& err) {
        return e.importOutlookCSVBegin(p, err);
    },
    [](ContactsUtilObject& e, std::optional<ContactsObject>& r, ImportErrorObject& err) {
        return e.importOutlookCSVAContact(r, err);
    },
    [](ContactsUtilObject& e) { return e.importOutlookCSVEnd(); }};

inline const ExportSteps kOutlookSheetExport = {
    [](ContactsUtilObject& e, const std::string& p) {
        return e.exportOutlookExcelBegin(p, "default", static_cast<int32_t>(e.peoples.size()),
                                         false, 0);
    },
    [](ContactsUtilObject& e, std::string& n) { return e.exportOutlookExcelARow(n); },
    [](ContactsUtilObject& e) { return e.exportExcelEnd(); }};
inline const ImportSteps kOutlookSheetImport = {
    [](ContactsUtilObject& e, const std::string& p, ImportErrorObject& err) {
        return e.importOutlookExcelBegin(p, err);
    },
    [](ContactsUtilObject& e, std::optional<ContactsObject>& r, ImportErrorObject& err) {
        return e.importOutlookExcelAContact(r, err);
    },
    [](ContactsUtilObject& e) { return e.importExcelEnd(); }};

// A test in a fresh home with a seeded device store and a work folder.
class InterchangeTest : public DeviceEngineTest {
  protected:
    void SetUp() override {
        DeviceEngineTest::SetUp();
        work_ = makeTempFolder("interchange");
        ASSERT_FALSE(work_.empty());
    }
    void TearDown() override {
        scratch::removeFolder(work_);
        DeviceEngineTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        foundation_write_file_atomically(work_ + "/" + name, bytes);
        return work_ + "/" + name;
    }
    std::string work_;
};

// The name and work fields of fullContact() read back.
inline void expectNamesAndWork(const ContactsObject& a) {
    EXPECT_EQ(a.prefix, "Dr.");
    EXPECT_EQ(a.firstName, "Anna");
    EXPECT_EQ(a.middleName, "Q");
    EXPECT_EQ(a.lastName, "Berg");
    EXPECT_EQ(a.suffix, "Jr.");
    EXPECT_EQ(a.company, "Acme, Inc.");
    EXPECT_EQ(a.department, "R&D");
    EXPECT_EQ(a.jobTitle, "Engineer");
}

// A contact that uses every field the layouts carry.
inline DevContact fullContact(const std::string& given, const std::string& family) {
    DevContact c;
    c.namePrefix = "Dr.";
    c.givenName = given;
    c.middleName = "Q";
    c.familyName = family;
    c.nameSuffix = "Jr.";
    c.nickname = "Kit";
    c.phoneticGivenName = "Anna-ph";
    c.phoneticMiddleName = "Q-ph";
    c.phoneticFamilyName = "Berg-ph";
    c.organizationName = "Acme, Inc.";
    c.departmentName = "R&D";
    c.jobTitle = "Engineer";
    c.note = "line one, with \"quotes\"\nline two; done";
    c.birthday = DevDateComponents(1980, 3, 15);
    c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "+1 650 555 0100"},
                      {kDevLabelWork, "555-0101"},
                      {kDevLabelHome, "555-0102"},
                      {kDevLabelOther, "555-0103"},
                      {"Boat", "555-0104"}};
    c.emailAddresses = {{kDevLabelWork, "anna@acme.test"}, {kDevLabelHome, "anna@home.test"}};
    c.urlAddresses = {{kDevLabelURLAddressHomePage, "https://anna.test"}};
    c.postalAddresses = {
        {kDevLabelHome, {"1 Main St\nFlat 2", "", "Springfield", "", "IL", "62701", "", "us"}},
        {kDevLabelWork, {"Unter den Linden 5", "", "Berlin", "", "BE", "10117", "Germany", "de"}}};
    c.instantMessageAddresses = {{kDevLabelHome, {"anna.b", "Skype"}}};
    c.socialProfiles = {{"", {"", "annab", "", "Twitter"}}};
    c.contactRelations = {{kDevLabelContactRelationSpouse, "Ben Berg"}};
    c.dates = {{kDevLabelDateAnniversary, DevDateComponents(2005, 6, 1)}};
    return c;
}

}  // namespace interchange
