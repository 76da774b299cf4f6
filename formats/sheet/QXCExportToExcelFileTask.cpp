/*
 * Exports the contacts selected in a source container to one spreadsheet file, working out the
 * column layout first and then feeding a writer row by row. The labeled layout gathers the columns
 * every contact needs, merges and sorts them; the simple layout uses a fixed key list and only
 * computes how phones are spread. Both then share one path: open, headers, one row per contact,
 * close, zip, and that order matters because the zip takes the finished workbook. Each way out of
 * the job passes its result code to finish, and the output path is set only after the last step
 * succeeds.
 */
#include "formats/sheet/QXCExportToExcelFileTask.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "core/QXCUtil.h"
#include "platform/native/OwnerOnlyFiles.h"
#include "formats/sheet/QXCExcelWriter.h"
#include "vocabulary/QXCPropertyIds.h"

namespace {

// A preferred size rather than a hard limit: once 150 columns of 50 phones (7,500) are not enough,
// run() raises the phones per cell instead of adding columns.
constexpr int32_t kMaxPhonesPerCell = 50;
constexpr int32_t kMaxPhoneColumns = 150;

// Added to each labeled workbook whether or not a contact has a value for them. Their order here
// does not decide the sheet's, since sortColumns() runs afterwards.
const QXCPropertyId kFixedLabeledColumns[] = {
    QXCProperty::GroupName,  QXCProperty::FirstName, QXCProperty::MiddleName, QXCProperty::LastName,
    QXCProperty::Nickname,   QXCProperty::Prefix,    QXCProperty::Suffix,     QXCProperty::JobTitle,
    QXCProperty::Department, QXCProperty::Company,   QXCProperty::Birthday,   QXCProperty::Note,
    QXCProperty::Image,      QXCProperty::Created,   QXCProperty::Modified};

// Descending byte order; when one text begins the other, the longer first.
bool headerBefore(const std::string& a, const std::string& b) {
    return a.compare(b) > 0;
}

}  // namespace

const std::vector<std::string>& QXCExportToExcelFileTask::simpleHeaderKeys() {
    static const std::vector<std::string> keys = {"groupname",
                                                  "firstname",
                                                  "middlename",
                                                  "lastname",
                                                  "firstnamephonetic",
                                                  "middlenamephonetic",
                                                  "lastnamephonetic",
                                                  "nickname",
                                                  "prefix",
                                                  "suffix",
                                                  "phonenumbers",
                                                  "emailaddresses",
                                                  "addresses",
                                                  "jobtitle",
                                                  "department",
                                                  "company",
                                                  "websiteurls",
                                                  "birthday",
                                                  "note",
                                                  "image",
                                                  "instantmessageids",
                                                  "socialprofiles",
                                                  "associateddates",
                                                  "relatednames",
                                                  "created",
                                                  "modified"};
    return keys;
}

QXCExportToExcelFileTask::QXCExportToExcelFileTask(const std::string& folder,
                                                   const std::string& name,
                                                   const std::string& language,
                                                   const QXCDateFormatter& formatter,
                                                   int32_t format, bool embedded)
    : exportFolderPath(folder),
      fileName(name),
      languageCode(language),
      exportedExcelFormat(format),
      imageEmbedded(embedded) {
    if (!util_has_suffix_ignore_case(exportFolderPath, "/")) exportFolderPath += "/";
    dateFormatter.ymd = formatter.ymd;
    dateFormatter.md = formatter.md;
}

QXCExportToExcelFileTask::~QXCExportToExcelFileTask() {
    // The wait belongs in this destructor: run() uses this class's members, which would already be
    // destroyed by the time the base destructor ran.
    stopAndWait();
}

// Numbers repeated headers within one contact, across all its lists, so that header and subIndex
// together identify a column. run() merges the contacts' columns by that same pair.
void QXCExportToExcelFileTask::collectColumns(const QXCContact& contact,
                                              std::vector<QXCColumnField>& columns) const {
    columns.clear();
    auto add = [&](const QXCLabel& label) {
        QXCColumnField column(label, languageCode);
        if (!column.isValid()) return;
        // Starting at -1 gives the first column of a header subIndex 0; three phones with the same
        // label get 0, 1 and 2.
        int32_t highest = -1;
        for (const QXCColumnField& c : columns)
            if (c.header == column.header) highest = std::max(highest, c.subIndex);
        column.subIndex = highest + 1;
        columns.push_back(column);
    };
    for (const auto& v : contact.phoneNumbers) add(v.label);
    for (const auto& v : contact.emailAddresses) add(v.label);
    for (const auto& v : contact.postalAddresses) add(v.label);
    for (const auto& v : contact.imAddresses) add(v.label);
    for (const auto& v : contact.urlAddresses) add(v.label);
    for (const auto& v : contact.contactRelations) add(v.label);
    for (const auto& v : contact.socialProfiles) add(v.label);
    for (const auto& v : contact.associatedDates) add(v.label);
    // Each phonetic name occurs at most once per contact, so these skip the numbering in add.
    // Adding 7, 6, 5 is harmless, as sorting by property id puts them in ascending order.
    if (!contact.phoneticLastName.empty()) columns.emplace_back(7, languageCode);
    if (!contact.phoneticMiddleName.empty()) columns.emplace_back(6, languageCode);
    if (!contact.phoneticFirstName.empty()) columns.emplace_back(5, languageCode);
}

void QXCExportToExcelFileTask::sortColumns(std::vector<QXCColumnField>& columns) {
    std::stable_sort(columns.begin(), columns.end(),
                     [](const QXCColumnField& a, const QXCColumnField& b) {
                         if (a.propertyId != b.propertyId) return a.propertyId < b.propertyId;
                         if (a.header != b.header) return headerBefore(a.header, b.header);
                         return a.subIndex < b.subIndex;
                     });
}

void QXCExportToExcelFileTask::run() {
    QXCSourceContainer::ContactList contacts;
    // Without a container the list stays empty and the job still produces a workbook holding just
    // the header row. The row loop below is then never entered, which is why it can use container
    // unchecked.
    if (container) container->getSelectedContacts(contacts);
    // A sheet row number is 16 bits: refuse before anything is written rather
    // than produce a workbook whose rows wrap around.
    if (contacts.size() > kMaxContacts) {
        recordError(QXC_ERR_TOO_MANY_ROWS, kTooManyRowsSite);
        finish(QXC_ERR_TOO_MANY_ROWS);
        return;
    }
    int32_t rc = prepareExportFolder(exportFolderPath, kFolderSite);
    if (rc != 0) {
        finish(rc);
        return;
    }
    // The cast cannot overflow, as the check above caps the size at 65,535.
    const int32_t count = static_cast<int32_t>(contacts.size());
    const bool labeled = exportedExcelFormat == kLabeledFormat;

    std::unique_ptr<QXCExcelWriter> writer;
    if (labeled) {
        std::vector<QXCColumnField> columns, own;
        // Keeps the first column for each header and subIndex, so a header gets as many columns as
        // the contact that repeats it most. If one contact has "Home" twice and another once, the
        // result is two columns, not three.
        std::set<std::pair<std::string, int32_t>> seen;
        for (const auto& contact : contacts) {
            collectColumns(*contact, own);
            for (const QXCColumnField& c : own) {
                if (seen.insert({c.header, c.subIndex}).second) columns.push_back(c);
            }
        }
        for (QXCPropertyId id : kFixedLabeledColumns) columns.emplace_back(id, languageCode);
        // The 15 fixed columns count towards the limit of 250, leaving 235 for labeled values and
        // phonetic names.
        if (columns.size() > kMaxLabeledColumns) {
            recordError(-107, 438);
            finish(-107);
            return;
        }
        sortColumns(columns);
        writer = std::make_unique<QXCExcelWriter>(exportFolderPath, fileName, columns,
                                                  imageEmbedded, languageCode, count);
    } else {
        size_t most = 0;
        for (const auto& contact : contacts) most = std::max(most, contact->phoneNumbers.size());
        const int64_t m = static_cast<int64_t>(most);
        int32_t perCell = kMaxPhonesPerCell, phoneColumns = 1;
        // Both divisions round up. 120 phones give (120 + 49) / 50 = 3 columns of 50; 7,500 give
        // exactly 150 columns; 7,501 stay at 150 columns with (7,501 + 149) / 150 = 51 phones per
        // cell.
        if (m > kMaxPhonesPerCell * kMaxPhoneColumns) {
            phoneColumns = kMaxPhoneColumns;
            perCell = static_cast<int32_t>((m + kMaxPhoneColumns - 1) / kMaxPhoneColumns);
        } else if (m > kMaxPhonesPerCell) {
            phoneColumns = static_cast<int32_t>((m + kMaxPhonesPerCell - 1) / kMaxPhonesPerCell);
        }
        writer = std::make_unique<QXCExcelWriter>(exportFolderPath, fileName, simpleHeaderKeys(),
                                                  imageEmbedded, languageCode, count, perCell,
                                                  phoneColumns);
    }

    rc = writer->open();
    if (rc != 0) {
        finish(rc);
        return;
    }
    // Called before the headers and the first contact are written, so no contact data goes into
    // the workbook ahead of it.
    util_make_owner_only(writer->getXlsPath());
    rc = writer->writeColumnHeaders();
    if (rc != 0) {
        recordError(rc, labeled ? 473 : 550);
        writer->close();
        finish(rc);
        return;
    }
    int rowCode = 0;
    QXCSourceContainer::GroupList groups;
    for (const auto& contact : contacts) {
        container->getContactGroups(contact->index, groups);
        rowCode = writer->writeContact(*contact, groups, dateFormatter);
        if (rowCode != 0) break;
        // A stop takes effect between rows, after the current contact has been written.
        if (isStopRequested()) break;
    }
    // Closing comes before any outcome is examined, so a stop or a failed row also leaves the
    // workbook closed. The outcomes then rank: stop first, then the row's code, then the close's
    // own.
    const int closed = writer->close();
    if (isStopRequested()) {
        finish(-1);
        return;
    }
    if (rowCode != 0) {
        recordError(rowCode, labeled ? 502 : 579);
        finish(rowCode);
        return;
    }
    // A workbook that could not be finished (a full disk) is gone: no path.
    if (closed != 0) {
        finish(closed);
        return;
    }
    rc = writer->makeZip();
    if (rc != 0) {
        finish(rc);
        return;
    }
    // Set before finish(), so that whoever waits for the job to end finds the path in place.
    exportedFilePath_ = writer->getOutputFilePath();
    finish(0);
}
