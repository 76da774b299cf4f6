// The Excel export task and the workbook writer: header rows of both layouts
// in English and German as xlrd reads them, export-then-import round trips,
// embedded pictures as LibreOffice sees them, zipped photos, result codes.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "core/QXCError.h"
#include "formats/sheet/QXCExcelWriter.h"
#include "formats/sheet/QXCExportToExcelFileTask.h"
#include "formats/sheet/QXCImportFromExcelFileTask.h"
#include "formats/sheet/tests/SheetTestUtil.h"
#include "formats/xls/XlsCodec.h"
#include "tests/support/FullDisk.h"
#include "tests/support/IndependentPrograms.h"

using namespace sheet_test;

namespace {

// A tiny valid PNG, JPEG and GIF made with PIL (tests that call it require
// python3-pil first).
bool makePhotos(const std::string& dir) {
    if (!independent::pythonHas("PIL")) return false;
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "Image.new('RGB',(64,48),(10,120,200)).save(sys.argv[1]+'p.jpg','JPEG')\n"
        "Image.new('RGB',(30,90),(200,20,20)).save(sys.argv[1]+'p.png','PNG')\n"
        "Image.new('RGB',(8,8),(0,0,0)).save(sys.argv[1]+'p.gif','GIF')\n";
    writeFile(dir + "photos.py", script);
    return runCommand("/usr/bin/python3 " + dir + "photos.py " + dir) == 0;
}

QXCLabel L(int kind, const std::string& text) {
    return QXCLabel(kind, "", text);
}

// A contact with a value in every field that a column carries.
std::shared_ptr<QXCContact> richContact(const std::string& first, const std::string& photo) {
    auto c = std::make_shared<QXCContact>();
    c->firstName = first;
    c->middleName = "Maria";
    c->lastName = "Müller-Łukasz";
    c->phoneticFirstName = "アンナ";
    c->nickName = "Annie";
    c->namePrefix = "Dr.";
    c->nameSuffix = "Jr.";
    c->organizationName = "ACME";
    c->departmentName = "R&D";
    c->jobTitle = "Chief";
    c->note = "Line 1\nLine 2: ok";
    c->phoneNumbers = {{L(0, "mobile"), "+1 555 0100"},
                       {L(0, "work"), "555 0101"},
                       {L(0, "work"), "555 0102"},
                       {L(0, "Cabin"), "42"}};
    // In the order of the labeled columns (work before home), so that both
    // layouts give the list back in its order.
    c->emailAddresses = {{L(1, "work"), "anna@work.example"}, {L(1, "home"), "anna@home.example"}};
    QXCLabeledPostalAddress a;
    a.label = L(2, "home");
    a.street = "1 Main St\nApt 5";
    a.city = "Springfield";
    a.state = "IL";
    a.postalCode = "62701";
    a.country = "USA";
    a.ISOCountryCode = "us";
    c->postalAddresses = {a};
    c->urlAddresses = {{L(3, "homepage"), "https://example.com/a"}};
    c->contactRelations = {{L(4, ""), "Ann Senior"}};
    QXCLabeledSocialProfile s;
    s.label = L(5, "service");
    s.service = "twitter";
    s.username = "@anna";
    c->socialProfiles = {s};
    QXCLabeledIMAddress im;
    im.label = L(6, "work");
    im.service = "skype";
    im.username = "anna.s";
    c->imAddresses = {im};
    c->birthday = QXCBirthday(1990, 5, 6);
    c->associatedDates = {{L(7, "anniversary"), QXCBirthday(2010, 7, 1)},
                          {L(7, "anniversary"), QXCBirthday(-1, 12, 24)}};
    if (!photo.empty()) {
        c->hasImage = true;
        c->imageFilePath = photo;
    }
    return c;
}

struct ExportRun {
    int result = 0;
    std::string path;
    std::string message;
    int site = 0;
};

ExportRun runExport(QXCSourceContainer& box, const std::string& folder, const std::string& name,
                    const std::string& lang, int format, bool embedded,
                    const QXCDateFormatter& df = QXCDateFormatter()) {
    ExportRun run;
    QXCTask::setTemporaryExportFolder(folder);
    QXCExportToExcelFileTask task(folder, name, lang, df, format, embedded);
    EXPECT_EQ(0, task.exportFromContainer(&box));
    run.result = task.waitTillFinish();
    EXPECT_EQ(0, task.getTotal());
    EXPECT_EQ(0, task.getProgress());
    run.path = task.exportedFilePath();
    if (QXCError* e = task.getError()) {
        run.message = e->getLocalizedMessage();
        run.site = e->getErrorCode();
    }
    return run;
}

void addAll(QXCSourceContainer& box, const std::vector<std::shared_ptr<QXCContact>>& contacts) {
    for (const auto& c : contacts) {
        box.addContact(c);
        box.setContactSelected(c->index, true);
    }
}

// The cells of an .xls as xlrd reads them: rows of tab-joined cells, with
// line breaks inside cells shown as "\n".
std::vector<std::string> xlrdRows(const std::string& xls, const std::string& dir) {
    const std::string script =
        "import sys, xlrd\n"
        "sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
        "    for r in range(sh.nrows):\n"
        "        f.write('\\t'.join(str(sh.cell_value(r, c)).replace('\\n', '\\\\n') "
        "for c in range(sh.ncols)) + '\\n')\n";
    writeFile(dir + "dump.py", script);
    std::vector<std::string> rows;
    if (runCommand("/usr/bin/python3 " + dir + "dump.py '" + xls + "' " + dir + "rows.txt") != 0)
        return rows;
    std::ifstream in(dir + "rows.txt");
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

std::string joinTabs(const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) out += (i ? "\t" : "") + cells[i];
    return out;
}

}  // namespace

TEST(ExportTask, HeaderRowsInEnglishAndGerman) {
    REQUIRE_PYTHON_MODULES("xlrd");
    TempDir dir;
    QXCSourceContainer box;
    auto a = richContact("Anna", "");
    auto b = std::make_shared<QXCContact>();
    b->firstName = "Bob";
    b->phoneNumbers = {{L(0, "Alpha"), "1"}, {L(0, "Beta"), "2"}};
    addAll(box, {a, b});
    struct Case {
        const char* lang;
        int format;
        std::vector<std::string> header;
    };
    const Case cases[] = {
        {"en",
         0,
         {"Groupname",
          "Firstname",
          "Middlename",
          "Lastname",
          "FirstnamePhonetic",
          "MiddlenamePhonetic",
          "LastnamePhonetic",
          "Nickname",
          "Prefix",
          "Suffix",
          "Phonenumbers",
          "Emailaddresses",
          "Addresses",
          "Jobtitle",
          "Department",
          "Company",
          "WebsiteURLs",
          "Birthday",
          "Note",
          "Image",
          "InstantMessageIDs",
          "SocialProfiles",
          "AssociatedDates",
          "RelatedNames",
          "Created",
          "Modified"}},
        {"de",
         0,
         {"Gruppen",
          "Vorname",
          "Zweiter Vorname",
          "Nachname",
          "Vorname Aussprache",
          "Zweiter Vorname Aussprache",
          "Nachname Aussprache",
          "Spitzname",
          "Titel",
          "Namenszusatz",
          "Telefonnummern",
          "E-Mail-Adressen",
          "Adressen",
          "Position",
          "Abteilung",
          "Firma",
          "Website-URLs",
          "Geburtstag",
          "Notizen",
          "Foto",
          "Alle Instant Messages",
          "Alle Profile",
          "Termine",
          "Alle Dazugehörigen Personen",
          "Erstellungsdatum",
          "Änderungsdatum"}},
        {"en",
         1,
         {"Groupname",
          "Firstname",
          "Middlename",
          "Lastname",
          "FirstnamePhonetic",
          "Nickname",
          "Prefix",
          "Suffix",
          "Company",
          "Department",
          "Jobtitle",
          "Mobile",
          "WorkPhone",
          "WorkPhone2",
          "Cabin Phone",
          "Beta Phone",
          "Alpha Phone",
          "WorkEmailAddress",
          "HomeEmailAddress",
          "HomeAddress",
          "WebsiteURL",
          "Birthday",
          "Note",
          "Image",
          "InstantMessageID",
          "SocialProfile",
          "AssociatedDate",
          "AssociatedDate2",
          "RelatedName",
          "Created",
          "Modified"}},
        {"de",
         1,
         {"Gruppen",
          "Vorname",
          "Zweiter Vorname",
          "Nachname",
          "Vorname Aussprache",
          "Spitzname",
          "Titel",
          "Namenszusatz",
          "Firma",
          "Abteilung",
          "Position",
          "Mobil",
          "Telefon Arbeit",
          "Telefon Arbeit2",
          "Cabin Telefon",
          "Beta Telefon",
          "Alpha Telefon",
          "Arbeit E-mail-Adresse",
          "Privat E-mail-Adresse",
          "Privatadresse",
          "Website-URL",
          "Geburtstag",
          "Notizen",
          "Foto",
          "Instant Message",
          "Profil",
          "Datum",
          "Datum2",
          "Zugehörige Personen",
          "Erstellungsdatum",
          "Änderungsdatum"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + (c.format ? " labeled" : " simple"));
        ExportRun run = runExport(box, dir.path() + "out", "list", c.lang, c.format, true);
        ASSERT_EQ(0, run.result);
        EXPECT_EQ(dir.path() + "out/list.xls", run.path);
        std::vector<std::string> rows = xlrdRows(run.path, dir.path());
        ASSERT_EQ(3u, rows.size());
        EXPECT_EQ(joinTabs(c.header), rows[0]);
    }
}

// The workbook is a copy of the user's contacts until it is handed on: it
// and its folder are the owner's alone, also a folder an older run made wider.
TEST(ExportTask, TheWorkbookAndItsFolderAreOwnerOnly) {
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir.path() + "out").c_str(), 0755));
    ASSERT_EQ(0, chmod((dir.path() + "out").c_str(), 0755));
    QXCSourceContainer box;
    addAll(box, {richContact("Anna", "")});
    ExportRun run = runExport(box, dir.path() + "out", "list", "en", 0, true);
    ASSERT_EQ(0, run.result);
    struct stat info {};
    ASSERT_EQ(0, stat((dir.path() + "out").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);
    ASSERT_EQ(0, stat(run.path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
}

TEST(ExportTask, ExportThenImportGivesBackEveryField) {
    REQUIRE_PYTHON_MODULES("PIL");
    TempDir dir;
    const bool photos = makePhotos(dir.path());
    ASSERT_TRUE(photos);
    QXCSourceContainer box;
    auto a = richContact("Anna", photos ? dir.path() + "p.jpg" : "");
    auto b = richContact("Бора", photos ? dir.path() + "p.png" : "");
    b->phoneNumbers.clear();
    for (int i = 0; i < 120; ++i)
        b->phoneNumbers.push_back({L(0, i < 80 ? "home" : "Boat"), std::to_string(1000 + i)});
    b->birthday = QXCBirthday(-1, 2, 29);
    auto org = std::make_shared<QXCContact>();
    org->organizationName = "Globex";
    org->contactType = QXCContactTypeOrganization;
    addAll(box, {a, b, org});
    auto friends = std::make_shared<QXCContactGroup>();
    friends->name = "Friends";
    auto work = std::make_shared<QXCContactGroup>();
    work->name = "Work";
    box.addGroup(friends);
    box.addGroup(work);
    box.addGroupMember(friends->index, a->index);
    box.addGroupMember(work->index, a->index);
    box.addGroupMember(friends->index, org->index);
    const std::string groups = "Friends: 0 2\nWork: 0\n";
    struct Case {
        const char* lang;
        int format;
        bool embedded;
        QXCDateFormatter df;
    };
    const Case cases[] = {
        {"en", 0, true, QXCDateFormatter()},
        {"de", 0, false, QXCDateFormatter("dd.MM.yyyy", "dd.MM")},
        {"ja", 1, true, QXCDateFormatter("yyyy年M月d日", "M月d日")},
        {"ru", 1, false, QXCDateFormatter()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + (c.format ? " labeled" : " simple") +
                     (c.embedded ? " embedded" : " zipped"));
        ExportRun run =
            runExport(box, dir.path() + "out", "Dr. Who list", c.lang, c.format, c.embedded, c.df);
        ASSERT_EQ(0, run.result);
        EXPECT_EQ(dir.path() + "out/Dr. Who list" + (!c.embedded && photos ? ".zip" : ".xls"),
                  run.path);
        QXCSourceContainer back;
        QXCImportFromExcelFileTask task(run.path, dir.path() + "unzip" + c.lang);
        ASSERT_EQ(0, task.importToContainer(&back));
        ASSERT_EQ(0, task.waitTillFinish());
        std::vector<std::string> got = dumpContacts(back);
        std::vector<std::string> want = dumpContacts(box);
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(want[i], got[i]);
        EXPECT_EQ(groups, dumpGroups(back));
        QXCSourceContainer::ContactPtr first;
        ASSERT_TRUE(back.getContactByIndex(0, first));
        if (photos) {
            EXPECT_EQ(readFile(a->imageFilePath), readFile(first->imageFilePath));
        }
    }
}

// Cell texts whose colons a reader could take for the end of a label: URLs
// without a label ("https://x"), dates under custom labels holding ": ", and
// beside them a labeled URL and labeled related names; values without a label
// that hold a colon themselves ("localhost:8080", a related name "Dr: Who")
// are written after an empty label (": localhost:8080") wherever their cell is
// read as labeled lines. The cells are checked as xlrd reads them, and as
// openpyxl reads the .xlsx LibreOffice makes of the workbook; the import of
// either gives the contact back. The related names keep their labels in the
// simple layout's one cell, while a labeled layout's related-name column
// holds the name alone. In the labeled layout the phone without a label has
// a column read whole (" Phone"), the e-mail one read as labeled lines
// ("Email Address"). A label holding a colon is written in quotes ("a:b": c)
// where it stands before its value, and a full-width colon stays as written.
TEST(ExportTask, ExportThenImportReadsColonsOfCellsAsWritten) {
    REQUIRE_PYTHON_MODULES("xlrd, openpyxl");
    REQUIRE_SOFFICE();
    TempDir dir;
    QXCSourceContainer box;
    auto c = std::make_shared<QXCContact>();
    c->firstName = "Vera";
    c->phoneNumbers = {{L(0, ""), "555 1234 ext: 12"},
                       {L(0, "a:b"), "c"},
                       {L(0, "mobile"), "\xEF\xBC\x9A"},
                       {L(0, "Work:"), "7"}};
    c->emailAddresses = {{L(1, ""), "a:b@x.example"},
                         {L(1, ""), "a\xEF\xBC\x9A"
                                    "b"}};
    c->urlAddresses = {{L(3, ""), "https://x"},
                       {L(3, ""), "ftp://host"},
                       {L(3, "Label"), "https://y"},
                       {L(3, ""), "localhost:8080"},
                       {L(3, "Work:"), "5"}};
    c->contactRelations = {{L(4, "mother"), "Ada"},
                           {L(4, "Coach"), "Bo"},
                           {L(4, "father"), "Dr: Who"},
                           {L(4, "x\xEF\xBC\x9Ay"), "v"}};
    c->associatedDates = {{L(7, "Trip: Start"), QXCBirthday(2020, 3, 4)},
                          {L(7, "a: b: c"), QXCBirthday(-1, 12, 24)},
                          {L(7, "anniversary"), QXCBirthday(2001, 1, 2)}};
    addAll(box, {c});
    QXCContact namesAlone(*c);
    namesAlone.contactRelations = {
        {L(4, ""), "Ada"}, {L(4, ""), "Bo"}, {L(4, ""), "Dr: Who"}, {L(4, ""), "v"}};
    // The labeled layout's phone columns: the mobile one, the custom ones, the
    // one without a label.
    namesAlone.phoneNumbers = {c->phoneNumbers[2], c->phoneNumbers[1], c->phoneNumbers[3],
                               c->phoneNumbers[0]};
    struct Case {
        int format;
        std::vector<std::string> cells;  // as read back; side by side joined by tabs
        const QXCContact& back;
    };
    const Case cases[] = {
        {0,
         {"\t: 555 1234 ext: 12\\n\"a:b\": c\\nMobile: \xEF\xBC\x9A\\n\"Work:\": 7\t: a:b@x.example\\n: "
          "a\xEF\xBC\x9A"
          "b\t",
          "\thttps://x\\nftp://host\\nLabel: https://y\\n: localhost:8080\\n\"Work:\": 5\t",
          "\tMother: Ada\\nCoach: Bo\\nFather: Dr: Who\\n\"x\xEF\xBC\x9Ay\": v\t",
          "\tTrip: Start: 2020-03-04\\na: b: c: 12-24\\nAnniversary: 2001-01-02"},
         *c},
        {1,
         {"\t\xEF\xBC\x9A\tc\t7\t555 1234 ext: 12\t: a:b@x.example\t: a\xEF\xBC\x9A"
          "b\t",
          "\thttps://x\tftp://host\tLabel: https://y\t: localhost:8080\t\"Work:\": 5\t",
          "\tAda\tBo\t: Dr: Who\tv\t",
          "\tTrip: Start: 2020-03-04\ta: b: c: 12-24\tAnniversary: 2001-01-02"},
         namesAlone},
    };
    // The cells of an .xlsx as openpyxl reads them, as xlrdRows gives an .xls's.
    writeFile(dir.path() + "xlsxdump.py",
              "import sys, openpyxl\n"
              "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
              "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
              "    for row in ws.iter_rows(values_only=True):\n"
              "        f.write('\\t'.join('' if v is None else str(v).replace('\\n', '\\\\n') "
              "for v in row) + '\\n')\n");
    auto openpyxlRows = [&](const std::string& xlsx) {
        std::vector<std::string> rows;
        if (runCommand("/usr/bin/python3 " + dir.path() + "xlsxdump.py '" + xlsx + "' " +
                       dir.path() + "xlsxrows.txt") != 0)
            return rows;
        std::ifstream in(dir.path() + "xlsxrows.txt");
        for (std::string line; std::getline(in, line);) rows.push_back(line);
        return rows;
    };
    // Both layouts' workbooks are written first (each in a folder of its own:
    // an export clears its folder's files), then made .xlsx by one start of
    // LibreOffice (each start takes seconds).
    auto layoutOf = [](const Case& k) { return std::string(k.format ? "labeled" : "simple"); };
    auto workbookOf = [&](const Case& k) {
        return dir.path() + "out-" + layoutOf(k) + "/colons-" + layoutOf(k) + ".xls";
    };
    std::string workbooks;
    for (const Case& k : cases) {
        ExportRun run = runExport(box, dir.path() + "out-" + layoutOf(k), "colons-" + layoutOf(k),
                                  "en", k.format, true);
        ASSERT_EQ(0, run.result);
        ASSERT_EQ(workbookOf(k), run.path);
        workbooks += " " + run.path;
    }
    const std::string xlsxFolder = dir.path() + "lo";
    ASSERT_EQ(0, runCommand("cd " + dir.path() + " && " + independent::sofficeRuntimeIn(dir.path()) +
                            "timeout 300 soffice -env:UserInstallation=file://" + dir.path() +
                            "profile --headless --convert-to xlsx --outdir " + xlsxFolder +
                            workbooks + " >/dev/null 2>&1"));
    for (const Case& k : cases) {
        const std::string layout = layoutOf(k);
        const std::string xls = workbookOf(k);
        const std::string xlsx = xlsxFolder + "/colons-" + layout + ".xlsx";
        for (const std::string& book : {xls, xlsx}) {
            SCOPED_TRACE(layout + " " + book);
            const bool isXlsx = book == xlsx;
            std::vector<std::string> rows =
                isXlsx ? openpyxlRows(book) : xlrdRows(book, dir.path());
            ASSERT_EQ(2u, rows.size());
            for (const std::string& cells : k.cells)
                EXPECT_NE(std::string::npos, rows[1].find(cells)) << cells << "\n" << rows[1];
            // The custom label "Work:" heads its column in quotes: "Work: Phone"
            // would read back as the work phone's column.
            if (k.format) {
                EXPECT_NE(std::string::npos, rows[0].find("\"Work:\" Phone\t")) << rows[0];
            }
            QXCSourceContainer back;
            QXCImportFromExcelFileTask task(book, dir.path() + "work");
            ASSERT_EQ(0, task.importToContainer(&back));
            ASSERT_EQ(0, task.waitTillFinish());
            std::vector<std::string> got = dumpContacts(back);
            ASSERT_EQ(1u, got.size());
            EXPECT_EQ(dump(k.back), got[0]);
        }
    }
}

TEST(ExportTask, EmbeddedPictureOpensInLibreOfficeAtItsCell) {
    REQUIRE_SOFFICE();
    REQUIRE_PYTHON_MODULES("openpyxl");
    TempDir dir;
    REQUIRE_PYTHON_MODULES("PIL");
    ASSERT_TRUE(makePhotos(dir.path()));
    QXCSourceContainer box;
    auto plain = std::make_shared<QXCContact>();
    plain->firstName = "NoPhoto";
    addAll(box, {plain, richContact("Anna", dir.path() + "p.jpg"), richContact("Bo", dir.path() + "p.png")});
    ExportRun run = runExport(box, dir.path() + "out", "pics", "en", 0, true);
    ASSERT_EQ(0, run.result);
    const std::string profile = dir.path() + "profile";
    ASSERT_EQ(0, runCommand("cd " + dir.path() + " && " + independent::sofficeRuntimeIn(dir.path()) + "soffice -env:UserInstallation=file://" +
                            profile + " --headless --convert-to xlsx --outdir " + dir.path() +
                            "lo " + run.path + " >/dev/null 2>&1"));
    const std::string script =
        "import sys, zipfile, re\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "d = [n for n in z.namelist() if n.startswith('xl/drawings/drawing') and "
        "n.endswith('.xml')]\n"
        "x = z.read(d[0]).decode()\n"
        "m = re.findall(r'<xdr:from><xdr:col>(\\d+)</xdr:col>.*?<xdr:row>(\\d+)</xdr:row>', x)\n"
        "media = sorted(n for n in z.namelist() if n.startswith('xl/media/'))\n"
        "kinds = ['JPEG' if z.read(n)[:3] == b'\\xff\\xd8\\xff' else n for n in media]\n"
        "print(' '.join(c + ',' + r for c, r in m), ' '.join(kinds))\n";
    writeFile(dir.path() + "anchor.py", script);
    ASSERT_EQ(0, runCommand("/usr/bin/python3 " + dir.path() + "anchor.py " + dir.path() +
                            "lo/pics.xlsx > " + dir.path() + "anchor.txt"));
    // Column T (19) is the Image column; rows 3 and 4 (index 2, 3) are Anna's
    // and Bo's; Bo's PNG photo is embedded as the JPEG it is declared as.
    EXPECT_EQ("19,2 19,3 JPEG JPEG\n", readFile(dir.path() + "anchor.txt"));
}

TEST(ExportTask, ZippedExportHoldsWorkbookAndImages) {
    REQUIRE_PYTHON_MODULES("xlrd");
    TempDir dir;
    REQUIRE_PYTHON_MODULES("PIL");
    ASSERT_TRUE(makePhotos(dir.path()));
    QXCSourceContainer box;
    auto plain = std::make_shared<QXCContact>();
    plain->firstName = "NoPhoto";
    addAll(box,
           {richContact("A", dir.path() + "p.jpg"), plain, richContact("C", dir.path() + "p.png")});
    ExportRun run = runExport(box, dir.path() + "out", "My*Contacts?.xls", "en", 0, false);
    ASSERT_EQ(0, run.result);
    EXPECT_EQ(dir.path() + "out/MyContacts.zip", run.path);
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(' '.join(z.namelist()))\n"
        "open(sys.argv[2] + 'x.xls', 'wb').write(z.read('MyContacts.xls'))\n"
        // A JPEG photo goes in as it is; the PNG one as the JPEG its name says.
        "assert z.read('images/1.jpg') == open(sys.argv[2] + 'p.jpg', 'rb').read()\n"
        "import io\nfrom PIL import Image\n"
        "im = Image.open(io.BytesIO(z.read('images/3.jpg')))\n"
        "assert (im.format, im.size) == ('JPEG', (30, 90)), (im.format, im.size)\n";
    writeFile(dir.path() + "zip.py", script);
    ASSERT_EQ(0, runCommand("/usr/bin/python3 " + dir.path() + "zip.py " + run.path + " " +
                            dir.path() + " > " + dir.path() + "names.txt"));
    EXPECT_EQ("MyContacts.xls images/ images/1.jpg images/3.jpg\n",
              readFile(dir.path() + "names.txt"));
    std::vector<std::string> rows = xlrdRows(dir.path() + "x.xls", dir.path());
    ASSERT_EQ(4u, rows.size());
    auto cell = [](const std::string& row, int col) {
        std::vector<std::string> cells;
        util_split(row, '\t', cells);
        return cells.at(static_cast<size_t>(col));
    };
    EXPECT_EQ("1.jpg", cell(rows[1], 19));
    EXPECT_EQ("", cell(rows[2], 19));
    EXPECT_EQ("3.jpg", cell(rows[3], 19));
}

TEST(ExportTask, PictureThatCannotBeWrittenKeepsItsCell) {
    REQUIRE_PYTHON_MODULES("xlrd");
    REQUIRE_PYTHON_MODULES("PIL");
    TempDir dir;
    const bool photos = makePhotos(dir.path());
    ASSERT_TRUE(photos);
    writeFile(dir.path() + "broken.jpg", std::string("\xFF\xD8\xFF\xE0 not really a jpeg", 22));
    QXCSourceContainer box;
    auto a = richContact("A", dir.path() + "broken.jpg");
    addAll(box, {a});
    if (photos) addAll(box, {richContact("G", dir.path() + "p.gif")});
    ExportRun run = runExport(box, dir.path() + "out", "bad", "en", 0, true);
    ASSERT_EQ(0, run.result);
    std::vector<std::string> rows = xlrdRows(run.path, dir.path());
    ASSERT_EQ(photos ? 3u : 2u, rows.size());
    for (size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> cells;
        util_split(rows[r], '\t', cells);
        ASSERT_EQ(26u, cells.size());
        EXPECT_EQ("", cells[19]);               // Image
        EXPECT_EQ("skype: anna.s", cells[20]);  // InstantMessageIDs stays in its column
        EXPECT_EQ("twitter: @anna", cells[21]);
    }
}

TEST(ExportTask, PictureWhoseJpegTablesOverrunTheLibraryIsLeftOut) {
    // One Huffman table that counts 257 symbols: reading the picture's size
    // from its header would write past the image library's table.
    REQUIRE_PYTHON_MODULES("xlrd");
    TempDir dir;
    std::string jpeg("\xFF\xD8\xFF\xC4\x01\x14\x00", 7);
    jpeg += std::string(14, '\0') + "\x02\xFF" + std::string(257, '\x01') +
            std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00\xFF\xD9", 15);
    writeFile(dir.path() + "tables.jpg", jpeg);
    QXCSourceContainer box;
    addAll(box, {richContact("A", dir.path() + "tables.jpg")});
    ExportRun run = runExport(box, dir.path() + "out", "tables", "en", 0, true);
    ASSERT_EQ(0, run.result);
    std::vector<std::string> rows = xlrdRows(run.path, dir.path());
    ASSERT_EQ(2u, rows.size());
    std::vector<std::string> cells;
    util_split(rows[1], '\t', cells);
    ASSERT_EQ(26u, cells.size());
    EXPECT_EQ("", cells[19]);  // Image
    EXPECT_EQ("skype: anna.s", cells[20]);
}

// An .xls holds 4,095 pictures: one more photo to embed fails the export with
// a message saying so, where the photos past the limit used to be left out
// with success reported. Beside the workbook (zipped) they all fit.
TEST(ExportTask, MorePhotosThanAWorkbookHoldsFailTheEmbeddedExport) {
    REQUIRE_PYTHON_MODULES("PIL");
    TempDir dir;
    ASSERT_TRUE(makePhotos(dir.path()));
    QXCSourceContainer box;
    for (int i = 0; i < XLS_MAX_PICTURES + 1; ++i) {
        auto c = std::make_shared<QXCContact>();
        c->firstName = "P" + std::to_string(i);
        c->hasImage = true;
        c->imageFilePath = dir.path() + "p.jpg";
        addAll(box, {c});
    }
    ExportRun run = runExport(box, dir.path() + "out", "photos", "en", 0, true);
    EXPECT_EQ(QXC_ERR_TOO_MANY_PICTURES, run.result);
    EXPECT_EQ(579, run.site);
    EXPECT_EQ(
        "An .xls workbook holds at most 4,095 embedded photos. Select fewer contacts with photos "
        "or export the photos beside the workbook. (code: 579)",
        run.message);
    EXPECT_EQ("", run.path);
    run = runExport(box, dir.path() + "out", "photos", "en", 0, false);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(dir.path() + "out/photos.zip", run.path);
    box.setContactSelected(0, false);
    run = runExport(box, dir.path() + "out", "photos", "en", 0, true);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(dir.path() + "out/photos.xls", run.path);
}

TEST(ExportTask, ResultCodes) {
    TempDir dir;
    {
        // 236 custom phone labels and the 15 fixed columns: 251 columns.
        QXCSourceContainer box;
        auto c = std::make_shared<QXCContact>();
        for (int i = 0; i < 236; ++i)
            c->phoneNumbers.push_back({L(0, "L" + std::to_string(i)), "1"});
        addAll(box, {c});
        ExportRun run = runExport(box, dir.path() + "out", "x", "en", 1, true);
        EXPECT_EQ(-107, run.result);
        EXPECT_EQ(438, run.site);
        EXPECT_EQ("Too many custom labels to display in the column headers. (code: 438)",
                  run.message);
        EXPECT_EQ("", run.path);
        // 235 give a workbook of 250 columns.
        c->phoneNumbers.pop_back();
        run = runExport(box, dir.path() + "out", "x", "en", 1, true);
        EXPECT_EQ(0, run.result);
        EXPECT_EQ("", run.message);
    }
    {
        // A stop during the rows: -1, no record, no path; the import of the
        // same rows stops too.
        QXCSourceContainer box;
        std::vector<std::shared_ptr<QXCContact>> many;
        for (int i = 0; i < 10000; ++i) many.push_back(richContact("N" + std::to_string(i), ""));
        addAll(box, many);
        QXCTask::setTemporaryExportFolder(dir.path() + "out");
        QXCExportToExcelFileTask task(dir.path() + "out", "stop", "en", QXCDateFormatter(), 0,
                                      true);
        ASSERT_EQ(0, task.exportFromContainer(&box));
        EXPECT_EQ(0, task.stop());
        EXPECT_TRUE(task.isStopped());
        EXPECT_EQ(-1, task.waitTillFinish());
        EXPECT_EQ(nullptr, task.getError());
        EXPECT_EQ("", task.exportedFilePath());

        ExportRun full = runExport(box, dir.path() + "big", "big", "en", 0, true);
        ASSERT_EQ(0, full.result);
        QXCSourceContainer back;
        QXCImportFromExcelFileTask import(full.path, dir.path() + "unzip");
        ASSERT_EQ(0, import.importToContainer(&back));
        EXPECT_EQ(0, import.stop());
        EXPECT_EQ(-1, import.waitTillFinish());
        EXPECT_EQ(nullptr, import.getError());
        EXPECT_LT(back.getContactsCount(), 10000);
        EXPECT_EQ(0, back.getDupContactsCount(QXCDupTypeName));  // no duplicate pass
    }
}

// A disk that fills during the export (at its first bytes, midway, at the
// last one) fails the job of either layout with no file handed on and none
// left, instead of a success naming a file that is cut off or gone.
TEST(ExportTask, ExportOntoAFullDiskFailsAndHandsOnNoFile) {
    TempDir dir;
    QXCSourceContainer box;
    std::vector<std::shared_ptr<QXCContact>> many;
    for (int i = 0; i < 2000; ++i) many.push_back(richContact("N" + std::to_string(i), ""));
    addAll(box, many);
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format);
        const ExportRun roomy = runExport(box, dir.path() + "out", "list", "en", format, true);
        ASSERT_EQ(0, roomy.result);
        struct stat st = {};
        ASSERT_EQ(0, stat(roomy.path.c_str(), &st));
        const uint64_t whole = static_cast<uint64_t>(st.st_size);
        ASSERT_GT(whole, 100000u);
        for (const uint64_t room : {uint64_t{0}, uint64_t{10}, whole / 2, whole - 1}) {
            SCOPED_TRACE(room);
            ExportRun run;
            {
                scratch::FullDisk full(room);
                ASSERT_TRUE(full.applied());
                run = runExport(box, dir.path() + "out", "list", "en", format, true);
            }
            EXPECT_NE(0, run.result);
            EXPECT_EQ("", run.path);
            EXPECT_FALSE(util_file_exists(roomy.path));
        }
    }
}

// A photo whose copy beside the workbook finds no room (its file would pass
// what the disk has left, while the workbook and the archive are small)
// fails the export in either photo mode, instead of a success whose
// workbook or archive silently lacks the photo.
TEST(ExportTask, APhotoCopyThatFindsNoRoomFailsTheExport) {
    REQUIRE_PYTHON_MODULES("PIL");
    TempDir dir;
    ASSERT_TRUE(makePhotos(dir.path()));
    // A JPEG of 300 KB that packs small: the picture, then zeros after its end.
    const std::string photo = dir.path() + "large.jpg";
    writeFile(photo, readFile(dir.path() + "p.jpg") + std::string(300000, '\0'));
    QXCSourceContainer box;
    auto plain = std::make_shared<QXCContact>();
    plain->firstName = "NoPhoto";
    addAll(box, {plain, richContact("Anna", photo)});
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "embedded" : "zipped");
        const ExportRun roomy = runExport(box, dir.path() + "out", "big", "en", 0, embedded);
        ASSERT_EQ(0, roomy.result);
        EXPECT_EQ(dir.path() + (embedded ? "out/big.xls" : "out/big.zip"), roomy.path);
        ExportRun run;
        {
            scratch::FullDisk full(100000);
            ASSERT_TRUE(full.applied());
            run = runExport(box, dir.path() + "out", "big", "en", 0, embedded);
        }
        EXPECT_NE(0, run.result);
        EXPECT_EQ("", run.path);
        EXPECT_EQ(579, run.site);
        EXPECT_EQ("The app failed with a generic error. (code: 579)", run.message);
    }
}

// Before anything is written, the job refuses a folder other than the
// application's temporary export folder (its files stay) and more contacts
// than a sheet has rows (the folder is not even emptied).
TEST(ExportTask, RefusesForeignFolderAndTooManyRows) {
    TempDir dir;
    const std::string own = dir.path() + "export/";
    const std::string foreign = dir.path() + "Documents/";
    ASSERT_EQ(0, mkdir(own.c_str(), 0700));
    ASSERT_EQ(0, mkdir(foreign.c_str(), 0700));
    writeFile(own + "previous.xls", "x");
    writeFile(foreign + "thesis.docx", "keep me");
    QXCSourceContainer box;
    addAll(box, {richContact("Anna", "")});

    struct Case {
        std::string registered, given;
    } cases[] = {
        {own, foreign},               // another folder
        {own, own + "../Documents"},  // reaching out with ".."
        {"", own},                    // nothing registered yet
        {own, own + "sub"},           // a folder inside is still another folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        QXCTask::setTemporaryExportFolder(c.registered);
        QXCExportToExcelFileTask task(c.given, "x", "en", QXCDateFormatter(), 0, true);
        ASSERT_EQ(0, task.exportFromContainer(&box));
        EXPECT_EQ(-109, task.waitTillFinish());
        ASSERT_NE(nullptr, task.getError());
        EXPECT_EQ("The export folder is not the app's own temporary export folder. (code: 432)",
                  task.getError()->getLocalizedMessage());
        EXPECT_EQ("", task.exportedFilePath());
    }
    EXPECT_EQ("keep me", readFile(foreign + "thesis.docx"));
    EXPECT_TRUE(util_file_exists(own + "previous.xls"));
    EXPECT_FALSE(util_dir_exists(own + "sub"));

    // The same folder spelt differently is the same folder.
    QXCTask::setTemporaryExportFolder(dir.path() + "export");
    {
        QXCExportToExcelFileTask same(dir.path() + "./export/", "same", "en", QXCDateFormatter(), 0,
                                      true);
        ASSERT_EQ(0, same.exportFromContainer(&box));
        EXPECT_EQ(0, same.waitTillFinish());
    }
    EXPECT_FALSE(util_file_exists(own + "previous.xls"));

    // 65,536 selected contacts do not fit below the header row.
    for (int i = 1; i < 65536; ++i) {
        auto c = std::make_shared<QXCContact>();
        c->firstName = "N";
        box.addContact(c);
        box.setContactSelected(c->index, true);
    }
    QXCTask::setTemporaryExportFolder(own);
    QXCExportToExcelFileTask task(own, "big", "en", QXCDateFormatter(), 0, true);
    ASSERT_EQ(0, task.exportFromContainer(&box));
    EXPECT_EQ(-108, task.waitTillFinish());
    ASSERT_NE(nullptr, task.getError());
    EXPECT_EQ(
        "An .xls workbook holds at most 65,535 contacts. Select fewer contacts or export them to "
        "a vCard file. (code: 431)",
        task.getError()->getLocalizedMessage());
    EXPECT_EQ("", task.exportedFilePath());
    EXPECT_TRUE(util_file_exists(own + "same.xls"));  // nothing touched
    EXPECT_FALSE(util_file_exists(own + "big.xls"));
}

TEST(ExcelWriter, NamesFolderAndLongCells) {
    EXPECT_EQ("Dr. Who list", util_export_base_name("Dr. Who list"));
    EXPECT_EQ("MyContacts", util_export_base_name("My*Contacts?.xls"));
    EXPECT_EQ("book.v2", util_export_base_name("dir/sub\\book.v2.XLSX"));
    EXPECT_EQ("cards", util_export_base_name("cards.Vcf"));
    EXPECT_EQ("archive", util_export_base_name("archive.ZIP"));
    EXPECT_EQ("Contacts", util_export_base_name("???.xls"));

    TempDir dir;
    ASSERT_EQ(
        0, runCommand("mkdir -p " + dir.path() + "out/old && touch " + dir.path() + "out/old/x " +
                      dir.path() + "out/stale.xls " + dir.path() + "out/.keep"));
    QXCExcelWriter writer(dir.path() + "out", "w",
                          std::vector<std::string>{"firstname", "note", "nokey"}, true, "en", 2, 50,
                          1);
    EXPECT_FALSE(util_file_exists(dir.path() + "out/stale.xls"));
    EXPECT_FALSE(util_dir_exists(dir.path() + "out/old"));
    EXPECT_TRUE(util_file_exists(dir.path() + "out/.keep"));
    EXPECT_TRUE(util_dir_exists(dir.path() + "out/image"));
    EXPECT_EQ(2u, writer.getColumns().size());
    EXPECT_EQ(-1, writer.writeRow({"a"}));
    EXPECT_EQ(-1, writer.writeCell(0, "a"));
    EXPECT_EQ(-1, writer.insertPicture(0, "x.jpg"));
    QXCContact c;
    EXPECT_EQ(-1, writer.writeContact(c, {}, QXCDateFormatter()));
    ASSERT_EQ(0, writer.open());
    EXPECT_EQ(0, writer.writeColumnHeaders());
    c.firstName = "Long";
    c.note = std::string(60000, 'x');
    EXPECT_EQ(0, writer.writeContact(c, {}, QXCDateFormatter()));
    c.note = "short";
    EXPECT_EQ(0, writer.writeContact(c, {}, QXCDateFormatter()));
    EXPECT_EQ(0, writer.close());
    EXPECT_EQ(0, writer.makeZip());
    EXPECT_EQ(dir.path() + "out/w.xls", writer.getOutputFilePath());
    REQUIRE_PYTHON_MODULES("xlrd");
    std::vector<std::string> rows = xlrdRows(writer.getOutputFilePath(), dir.path());
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ("Long\t" + std::string(QXCExcelWriter::kMaxCellUnits, 'x'), rows[1]);
    EXPECT_EQ("Long\tshort", rows[2]);
}

namespace {

// A PNG of the given size that holds only its header: stbi_info reads it,
// decoding it would try to allocate width * height pixels.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1A\n", 8);
    auto be32 = [&png](uint32_t v) {
        for (int i = 3; i >= 0; --i) png += static_cast<char>((v >> (i * 8)) & 0xFF);
    };
    be32(13);
    png += "IHDR";
    be32(width);
    be32(height);
    png += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    be32(0);                                        // CRC, not checked for the size
    be32(0);
    png += "IEND";
    be32(0);
    return png;
}

}  // namespace

// A photo's size comes from its header, never from decoding it (a small
// file can declare a picture of gigabytes): a picture within the limit is
// embedded even though only its header is there, and one declaring 900
// million pixels leaves its cell empty, as an unusable photo does.
TEST(ExcelWriter, PhotoSizeComesFromTheHeaderWithinALimit) {
    TempDir dir;
    const std::string huge = dir.path() + "huge.png";
    writeFile(huge, pngHeaderOnly(30000, 30000));
    const std::string small = dir.path() + "small.png";
    writeFile(small, pngHeaderOnly(100, 80));
    ASSERT_EQ(0, runCommand("mkdir -p " + dir.path() + "out"));
    QXCExcelWriter writer(dir.path() + "out", "w", std::vector<std::string>{"firstname", "note"},
                          true, "en", 2, 50, 1);
    ASSERT_EQ(0, writer.open());
    ASSERT_EQ(0, writer.writeColumnHeaders());
    EXPECT_EQ(0, writer.insertPicture(0, huge));
    EXPECT_EQ(0, writer.insertPicture(1, small));
    ASSERT_EQ(0, writer.close());

    const std::string xls = writer.getXlsPath();
    int first = 0, end = 0;
    ASSERT_EQ(0, xls_read_open(xls.c_str(), &first, &end));
    const std::string images = dir.path() + "images/";
    ASSERT_EQ(0, runCommand("mkdir -p " + images));
    EXPECT_EQ(1, xls_read_cell_images(images.c_str(), "p"));
    xls_read_close();
    EXPECT_TRUE(util_file_exists(images + "p1-1.png"));
    EXPECT_FALSE(util_file_exists(images + "p1-0.png"));
}
