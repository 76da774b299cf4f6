#include "oldversion/ui/settings/ColumnHeadersHelpViewController.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <algorithm>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/FeaturesViewController.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableCell.h"
#include "platform/ui/TableView.h"
#include "ui/main/QXGlobal.h"

namespace {

constexpr const char* kImagePrefix = "image=";
constexpr double kHeaderRowHeight = 27.5;

std::string imageName(const QString& value) { return value.mid(6).toStdString(); }
bool isImage(const QString& value) { return value.startsWith(kImagePrefix); }

// One row of an example drawn as a spreadsheet row: its number, a rule,
// then the columns side by side with rules between them. The value row
// shows a value "image=<name>" as that picture, centred in its column.
class ColumnExampleCell : public TableCell {
  public:
    ColumnExampleCell() : TableCell(TableCellStyle::Default, "AColumnDefinitionCell") {}

    void fill(const ColumnExampleObject& example, bool valueRow, double height) {
        for (QObject* child : contentView()->children()) delete child;
        const QColor ink = QXGlobal::color(QXThemeColor::table_text);
        const QColor rule = QXGlobal::color(QXThemeColor::table_divider);
        const int h = static_cast<int>(height);
        auto label = [&](const QString& text, int x, int width) {
            auto* l = new QLabel(text, contentView());
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignCenter);
            QFont font = l->font();
            font.setPointSizeF(font.pointSizeF() * 14.0 / 17.0);
            l->setFont(font);
            QPalette palette = l->palette();
            palette.setColor(QPalette::WindowText, ink);
            l->setPalette(palette);
            l->setGeometry(x, 7, width, std::max(1, h - 7));
            return l;
        };
        auto line = [&](int x, int width) {
            auto* f = new QFrame(contentView());
            f->setObjectName("rule");
            f->setStyleSheet(QString("background-color: %1;").arg(rule.name()));
            f->setGeometry(x, 0, width, h);
        };
        label(QString::number(valueRow ? 2 : 1), 5, 40)->setObjectName("rowNumber");
        line(45, 1);
        const int n = example.getColumnNumber();
        const int w = AColumnHeaderHelpViewController::columnWidth(n);
        for (int i = 0; i < n; ++i) {
            const int x = 53 + i * w;
            if (i > 0) line(x, 2);
            const QString& text = valueRow ? example.values[static_cast<size_t>(i)] : example.headers[static_cast<size_t>(i)];
            if (valueRow && isImage(text)) {
                const QImage image = ImageLibrary::imageNamed(imageName(text));
                auto* picture = new QLabel(contentView());
                picture->setObjectName("picture");
                picture->setAccessibleName(QString::fromStdString(imageName(text)));
                picture->setPixmap(QPixmap::fromImage(image));
                const QSize size = image.isNull() ? QSize(0, 0) : image.deviceIndependentSize().toSize();
                picture->setGeometry(x - 8 + (w - size.width()) / 2, (h - size.height()) / 2, size.width(),
                                     size.height());
            } else {
                label(text, x - 8, w);
            }
        }
    }
};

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

HelpTextViewController::Reader ColumnHeadersHelpViewController::readPage(bool translated) const {
    ColumnHelpLanguage language;
    language.translated = translated;
    language.deviceLanguage = deviceLanguage();
    language.overlay = [](const std::string& key) { return MyTranslationHelper::shared().localizedStringForKey(key); };
    return [language]() -> std::any { return parseColumnsHelp(readHelpFile("columshelp.txt"), language); };
}

void ColumnHeadersHelpViewController::showPage(std::any page) {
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
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(nullptr, indexPath.section)) return {};
    TableRow row;
    row.described = true;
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
    if (section == 0) return columnDefinition_.hasFormat ? 2 : 1;
    return section <= static_cast<int>(columnDefinition_.examples.size()) ? 2 : 0;
}

QString AColumnHeaderHelpViewController::titleForHeaderInSection(TableView*, int section) {
    return section == 1 ? OldText("Example") : QString();
}

double AColumnHeaderHelpViewController::heightForHeaderInSection(TableView*, int section) {
    return section == 1 ? 30 : 15;
}

double AColumnHeaderHelpViewController::heightForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.section == 0)
        return indexPath.row == 1 ? HelpTextHeight(columnDefinition_.format, table->font(), 280, 600) + 25 : 40;
    const size_t e = static_cast<size_t>(indexPath.section - 1);
    if (e >= columnDefinition_.examples.size() || indexPath.row != 1) return 40;
    const ColumnExampleObject& example = columnDefinition_.examples[e];
    const int n = example.getColumnNumber();
    QFont small = table->font();
    small.setPointSizeF(small.pointSizeF() * 14.0 / 17.0);
    double height = 40;
    for (int i = 0; i < n; ++i) {
        const QString& value = example.values[static_cast<size_t>(i)];
        const double cell = isImage(value)
                                ? ImageLibrary::imageNamed(imageName(value)).deviceIndependentSize().height()
                                : HelpTextHeight(value, small, columnWidth(n), 600);
        height = std::max(height, 25 + cell);
    }
    return height;
}

TableRow AColumnHeaderHelpViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.section != 0) return {};  // the example cells paint themselves
    TableRow row;
    row.described = true;
    row.style = TableRowStyle::Default;
    row.wrapsTitle = true;
    row.accessory = TableCellAccessoryType::None;
    row.title = indexPath.row == 0 ? columnDefinition_.title : columnDefinition_.format;
    return row;
}

TableCell* AColumnHeaderHelpViewController::cellForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    const size_t e = static_cast<size_t>(indexPath.section - 1);
    if (indexPath.section == 0 || e >= columnDefinition_.examples.size()) return nullptr;
    auto* cell = new ColumnExampleCell();
    cell->setAccessoryType(TableCellAccessoryType::None);
    const double height = indexPath.row == 1 ? heightForRowAtIndexPath(table, indexPath) : kHeaderRowHeight;
    cell->fill(columnDefinition_.examples[e], indexPath.row == 1, height);
    return cell;
}
