/*
 * Turns a parsed help text into two linked table pages: a list of column definitions by category,
 * and a detail page for the tapped row. readPage hands out a self-contained reader, whose std::any
 * result comes back through showPage and becomes the list the table callbacks answer from. Tapping
 * a row copies one definition into the detail page, which from then on needs nothing from the
 * list. On the detail page section 0 is the definition itself and section e + 1 is example e, so
 * the height and row callbacks must keep to the same mapping.
 */
#include "oldversion/ui/settings/ColumnHeadersHelpViewController.h"

#include <QPixmap>
#include <algorithm>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/FeaturesViewController.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace {

// imageName cuts six characters, the length of this prefix, so the two must change together:
// "image=phone" gives "phone". It is meant for values that isImage has accepted.
constexpr const char* kImagePrefix = "image=";
std::string imageName(const QString& value) { return value.mid(6).toStdString(); }
bool isImage(const QString& value) { return value.startsWith(kImagePrefix); }

}  // namespace

// The list ------------------------------------------------------------------

ColumnHeadersHelpViewController::ColumnHeadersHelpViewController()
    : HelpTextViewController(columnHelpLanguageName(CommonUtilObject::currentLanguage()),
                             CommonUtilObject::currentLanguage()) {
    setObjectName("ColumnHeadersHelpViewController");
}

void ColumnHeadersHelpViewController::viewDidLoad() {
    HelpTextViewController::viewDidLoad();
    setTitle(OldText("Column headers"));
}

// What the parse needs is copied into language here, so the reader holds no pointer to this page
// and can run apart from it.
HelpTextViewController::Reader ColumnHeadersHelpViewController::readPage(bool translated) const {
    ColumnHelpLanguage language;
    language.translated = translated;
    language.deviceLanguage = deviceLanguage();
    language.overlay = [](const std::string& key) { return MyTranslationHelper::shared().localizedStringForKey(key); };
    return [language]() -> std::any { return parseColumnsHelp(readHelpFile("columshelp.txt"), language); };
}

void ColumnHeadersHelpViewController::showPage(std::any page) {
    // The cast must name the type the reader stored in the std::any; with another content any_cast
    // throws.
    columnCategories_ = std::any_cast<std::vector<ColumnCategoryObject>>(std::move(page));
}

int ColumnHeadersHelpViewController::numberOfSectionsInTableView(TableView*) {
    return static_cast<int>(columnCategories_.size());
}

int ColumnHeadersHelpViewController::numberOfRowsInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(columnCategories_.size())) return 0;
    return static_cast<int>(columnCategories_[static_cast<size_t>(section)].columnDefinitions.size());
}

QString ColumnHeadersHelpViewController::titleForHeaderInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(columnCategories_.size())) return {};
    return columnCategories_[static_cast<size_t>(section)].name;
}

TableRow ColumnHeadersHelpViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    // numberOfRowsInSection answers 0 for a section out of range, so this test covers both parts
    // of the path: with 3 categories, section 5 row 0 fails because 0 >= 0.
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(nullptr, indexPath.section)) return {};
    TableRow row;
    row.style = TableRowStyle::Default;
    row.accessory = TableCellAccessoryType::DisclosureIndicator;
    row.title = columnCategories_[static_cast<size_t>(indexPath.section)]
                    .columnDefinitions[static_cast<size_t>(indexPath.row)]
                    .title;
    return row;
}

void ColumnHeadersHelpViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    NavigationController* nav = navigationController();
    if (nav == nullptr || indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(nullptr, indexPath.section))
        return;
    // The constructor takes the definition by value, so a language switch that replaces
    // columnCategories_ leaves an open detail page intact.
    nav->pushViewController(new AColumnHeaderHelpViewController(
                                columnCategories_[static_cast<size_t>(indexPath.section)]
                                    .columnDefinitions[static_cast<size_t>(indexPath.row)]),
                            true);
}

// One definition --------------------------------------------------------------

AColumnHeaderHelpViewController::AColumnHeaderHelpViewController(ColumnDefinitionObject definition)
    : columnDefinition_(std::move(definition)) {
    setObjectName("AColumnHeaderHelpViewController");
}

void AColumnHeaderHelpViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    setTitle(columnDefinition_.title);
}

int AColumnHeaderHelpViewController::numberOfSectionsInTableView(TableView*) {
    return 1 + static_cast<int>(columnDefinition_.examples.size());
}

int AColumnHeaderHelpViewController::numberOfRowsInSection(TableView*, int section) {
    // Without a format the definition has its title row only, so row 1 of section 0 exists only
    // together with a format text.
    if (section == 0) return columnDefinition_.hasFormat ? 2 : 1;
    return section <= static_cast<int>(columnDefinition_.examples.size()) ? 2 : 0;
}

QString AColumnHeaderHelpViewController::titleForHeaderInSection(TableView*, int section) {
    return section == 1 ? OldText("Example") : QString();
}

double AColumnHeaderHelpViewController::heightForHeaderInSection(TableView*, int section) {
    // The first example needs room for its heading; the other sections are just set apart by a
    // gap.
    return section == 1 ? 30 : 15;
}

double AColumnHeaderHelpViewController::heightForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.section == 0)
        return indexPath.row == 1 ? HelpTextHeight(columnDefinition_.format, table->font(), 280, 600) + 25 : 40;
    // Section 1 is example 0. A negative section wraps to a huge size_t here and is caught by the
    // bound below.
    const size_t e = static_cast<size_t>(indexPath.section - 1);
    if (e >= columnDefinition_.examples.size() || indexPath.row != 1) return 40;
    const ColumnExampleObject& example = columnDefinition_.examples[e];
    const int n = example.getColumnNumber();
    QFont small = table->font();
    // Values are measured at 14/17 of the table's font, so 17 points become 14.
    small.setPointSizeF(small.pointSizeF() * 14.0 / 17.0);
    double height = 40;
    // The tallest cell sets the row's height, which never falls below 40. Three columns are 250 /
    // 3 = 83 wide each; cells 30 and 48 high need 55 and 73, so the row gets 73. values must hold
    // at least getColumnNumber() entries, as the index is not checked.
    for (int i = 0; i < n; ++i) {
        const QString& value = example.values[static_cast<size_t>(i)];
        // A picture counts by its size in layout units, so one 100 pixels high at device ratio 2
        // counts as 50.
        const double cell = isImage(value)
                                ? ImageLibrary::imageNamed(imageName(value)).deviceIndependentSize().height()
                                : HelpTextHeight(value, small, columnWidth(n), 600);
        height = std::max(height, 25 + cell);
    }
    return height;
}

TableRow AColumnHeaderHelpViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    TableRow row;
    row.accessory = TableCellAccessoryType::None;
    if (indexPath.section == 0) {
        row.style = TableRowStyle::Default;
        row.wrapsTitle = true;
        row.title = indexPath.row == 0 ? columnDefinition_.title : columnDefinition_.format;
        return row;
    }
    // An example: its header row, then its value row, as spreadsheet rows;
    // a value "image=<name>" shows that picture.
    const size_t e = static_cast<size_t>(indexPath.section - 1);
    if (e >= columnDefinition_.examples.size() || indexPath.row < 0 || indexPath.row > 1) return {};
    const ColumnExampleObject& example = columnDefinition_.examples[e];
    const bool valueRow = indexPath.row == 1;
    row.style = TableRowStyle::Sheet;
    // The sheet's row numbers: 1 for the headers, 2 for the values.
    row.title = QString::number(indexPath.row + 1);
    const int n = example.getColumnNumber();
    row.sheetColumnWidth = columnWidth(n);
    for (int i = 0; i < n; ++i) {
        const QString& text = valueRow ? example.values[static_cast<size_t>(i)] : example.headers[static_cast<size_t>(i)];
        TableSheetColumn column;
        // Only the value row can show a picture; a header that begins with the prefix stays text.
        if (valueRow && isImage(text)) {
            column.picture = QPixmap::fromImage(ImageLibrary::imageNamed(imageName(text)));
            column.pictureName = OldText("Picture");
        } else {
            column.text = text;
        }
        row.columns.push_back(std::move(column));
    }
    return row;
}
