// The import tests' fixture: the export tests' one (device store with access,
// fresh settings) plus sample files of every layout the old version reads,
// written by the independent programs (python3-openpyxl, python3-xlwt,
// python's csv module, python3-vobject) into the shared documents folder.
#pragma once


#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/ui/import/ImportLocal2ViewController.h"
#include "oldversion/ui/tests/OldExportFixture.h"
#include "tests/support/IndependentPrograms.h"
#include "tests/support/ShellCommand.h"

namespace importfixture {

// Writes the samples into the folder (argv[1]). Data rows per file:
// own.xlsx 7, own.xls 5, outlook.xls 3, gmail.csv 6, outlook.csv 4,
// cards.vcf 4, mapped.xlsx 2 (headers no layout knows).
inline constexpr const char* kWriteSamples = R"(
import sys, csv, openpyxl, xlwt, vobject
d = sys.argv[1]
outlook_titles = sys.argv[2].split('|')
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['Group name', 'First name', 'Last name', 'Mobile', 'Company'])
for i in range(1, 8):
    ws.append(['Friends', 'Ann%d' % i, 'Smith%d' % i, '555-000%d' % i, 'Acme'])
wb.save(d + '/own.xlsx')
wb = xlwt.Workbook(); ws = wb.add_sheet('Sheet1')
for c, v in enumerate(['Group name', 'First name', 'Last name', 'Mobile']):
    ws.write(0, c, v)
for r in range(1, 6):
    ws.write(r, 1, 'Bob%d' % r); ws.write(r, 2, 'Jones'); ws.write(r, 3, '666%d' % r)
wb.save(d + '/own.xls')
wb = xlwt.Workbook(); ws = wb.add_sheet('Contacts')
for c, v in enumerate(outlook_titles):
    ws.write(0, c, v)
fi, la = outlook_titles.index('First Name'), outlook_titles.index('Last Name')
for r in range(1, 4):
    ws.write(r, fi, 'Olga%d' % r); ws.write(r, la, 'Ivanova')
wb.save(d + '/outlook.xls')
with open(d + '/gmail.csv', 'w', newline='', encoding='utf-8') as f:
    w = csv.writer(f)
    w.writerow(['Name', 'Given Name', 'Family Name', 'Name Prefix', 'Name Suffix', 'Initials',
                'Nickname', 'Group Membership', 'Notes', 'Phone 1 - Type', 'Phone 1 - Value'])
    for i in range(1, 7):
        w.writerow(['Gil%d Moreau' % i, 'Gil%d' % i, 'Moreau', '', '', '', '', '', '', 'Mobile', '777%d' % i])
with open(d + '/outlook.csv', 'w', newline='', encoding='utf-8') as f:
    w = csv.writer(f)
    w.writerow(['Title', 'First Name', 'Last Name', 'Suffix', 'Home Street', 'Home City', 'Business Street',
                'Business City', 'Business Phone', 'Car Phone', 'Pager', 'E-mail Address', 'Notes', 'Mobile Phone'])
    for i in range(1, 5):
        w.writerow(['', 'Otto%d' % i, 'Berg', '', '', '', '', '', '', '', '', '', '', '888%d' % i])
cards = ''
for i in range(1, 5):
    v = vobject.vCard()
    v.add('n').value = vobject.vcard.Name(family='Doe%d' % i, given='Jo%d' % i)
    v.add('fn').value = 'Jo%d Doe%d' % (i, i)
    t = v.add('tel'); t.value = '999%d' % i; t.type_param = 'CELL'
    cards += v.serialize()
open(d + '/cards.vcf', 'w', newline='').write(cards)
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['Zqx Alias', 'Wvb Tel'])
ws.append(['Mapped One', '1111'])
ws.append(['Mapped Two', '2222'])
wb.save(d + '/mapped.xlsx')
)";

inline int runCommand(const std::string& command, std::string* out = nullptr) {
    shell::Run run = shell::run(command);
    if (out) out->append(run.output);
    return run.status;
}

// Runs a python program (text) with the arguments; 0 on success.
inline int python(const std::string& folder, const std::string& program,
                  const std::vector<std::string>& args, std::string* out = nullptr) {
    const std::string script = folder + "/program.py";
    std::ofstream(script) << program;
    std::string command = std::string(independent::kPython) + " " + script;
    for (const std::string& arg : args) command += " '" + arg + "'";
    return runCommand(command, out);
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The import run's screen for a file "list.csv" of 7 rows, not yet started.
inline ImportLocal2ViewController* importRunOfSevenRows() {
    auto* run = new ImportLocal2ViewController();
    ImportFileValues values;
    values.importedFileName = "list.csv";
    values.importedRowNum = 7;
    run->setValues(values);
    return run;
}

}  // namespace importfixture

class OldImportTest : public OldExportTest {
  protected:
    void SetUp() override {
        OldExportTest::SetUp();
        docs_ = CommonUtilObject::documentFilePath();
        params_->setAParam("BackupBeforeImport", "No");
    }
    // Writes the samples into the documents folder.
    void writeSamples() {
        REQUIRE_PYTHON_MODULES("openpyxl, xlwt, vobject");
        std::string titles;
        {
            ContactsUtilObject engine;
            for (const std::string& t : engine.outlookProperties) titles += (titles.empty() ? "" : "|") + t;
        }
        std::string out;
        ASSERT_EQ(importfixture::python(home(), importfixture::kWriteSamples, {docs_, titles}, &out), 0) << out;
    }
    // The first widget of that class in the window (the screens carry no
    // meta-object of their own, so Qt's findChild cannot tell them apart).
    template <typename T>
    T* findScreen() const {
        if (!window_) return nullptr;
        for (QWidget* w : window_->findChildren<QWidget*>())
            if (T* t = dynamic_cast<T*>(w)) return t;
        return nullptr;
    }
    std::string docs_;
};
