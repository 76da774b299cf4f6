/*
 * Shows two help texts as wrapped paragraph rows and supplies the text measurement that other
 * settings pages share. For both pages readPage packs the file read and the parse into a reader
 * that holds no pointer to the page, and showPage takes its result as the new content. Row texts
 * are built by one helper per page, itemText or questionText, used for drawing and for measuring
 * alike, so a row's height belongs to the text it shows. In the FAQ an entry's flag decides
 * whether its answer is drawn and measured.
 */
#include "oldversion/ui/settings/FeaturesViewController.h"

#include <QFont>
#include <QFontMetrics>
#include <algorithm>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/ui/OldText.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/TableTextBlockPainter.h"
#include "platform/ui/TableView.h"

namespace {

// The lines of a help file through the application's own string tables.
HelpTranslate stringTables(bool translated) {
    // An empty function stands for the untranslated page; the parsers get it as their translate
    // argument.
    if (!translated) return {};
    return [](const std::string& line) { return MyTranslationHelper::shared().localizedStringForKey(line); };
}

// The width a row's text wraps at: the paragraph row's, at the rows' width.
int textWidth(const TableView* table) {
    // The paragraph painter is asked for the width, so that text is measured at the width it is
    // drawn at. Without a table a viewport 320 wide is assumed.
    return TableTextBlockPainter::paragraphWidth(table != nullptr ? table->viewport()->width() : 320);
}

// A help row: its text wrapped and, when given, an answer under it on its
// ground; both aligned as the page is.
TableRow paragraphRow(const QString& text, const QString& answer, bool alignRight) {
    TableRow row;
    row.style = TableRowStyle::Paragraph;
    row.accessory = TableCellAccessoryType::None;
    row.title = text;
    row.detail = answer;
    row.alignsRight = alignRight;
    return row;
}

}  // namespace

// The bounding box can grow past the rectangle it is given, so the limit is applied once more at
// the end: a text that needs 700 with maxHeight 600 gives 600.
double HelpTextHeight(const QString& text, const QFont& font, int width, int maxHeight) {
    const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, width, maxHeight), Qt::TextWordWrap, text);
    return std::min(box.height(), maxHeight);
}

// Features ------------------------------------------------------------------

FeaturesViewController::FeaturesViewController()
    : HelpTextViewController(HelpDeviceLanguageName(CommonUtilObject::currentLanguage()),
                             CommonUtilObject::currentLanguage()) {
    setObjectName("FeaturesViewController");
}

void FeaturesViewController::viewDidLoad() {
    HelpTextViewController::viewDidLoad();
    setTitle(OldText("Features"));
    const MainQueueContext main(this);
    // The button may be pressed when the page is already gone, so main.alive() is tested before
    // this is used.
    auto back = BarButtonItem::withTitle(OldText("Back"), [this, main] {
        if (main.alive()) Done();
    });
    // The window's Escape and Alt+Left press it as any back button.
    back->setLeadsBack(true);
    navigationItem().setLeftBarButtonItem(back);
}

void FeaturesViewController::Done() {
    // Presented in a stack of its own: the stack goes.
    onClickBack();
}

HelpTextViewController::Reader FeaturesViewController::readPage(bool translated) const {
    // The translate function is made now and kept in the reader, so the language mode is fixed at
    // this call.
    return [translate = stringTables(translated)]() -> std::any {
        return parseFeaturesText(readHelpFile("features.txt"), translate);
    };
}

void FeaturesViewController::showPage(std::any page) {
    // The type must match what the reader put into the std::any, or any_cast throws.
    page_ = std::any_cast<HelpFeatures>(std::move(page));
}

int FeaturesViewController::numberOfSectionsInTableView(TableView*) {
    return static_cast<int>(page_.sections.size());
}

int FeaturesViewController::numberOfRowsInSection(TableView*, int section) {
    // Sections are counted from page_.sections but rows from page_.features, two lists matched by
    // index; a heading without a list of features gets 0 rows.
    if (section < 0 || section >= static_cast<int>(page_.features.size())) return 0;
    return static_cast<int>(page_.features[static_cast<size_t>(section)].size());
}

QString FeaturesViewController::titleForHeaderInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(page_.sections.size())) return {};
    return page_.sections[static_cast<size_t>(section)];
}

QString FeaturesViewController::itemText(IndexPath indexPath) const {
    // The caller must have checked both indices. The number is filled in first and the text last,
    // so a "%1" inside the text stays as it is. Row 0 shows as "1.", and the count restarts in
    // each section.
    return QString("%1. %2").arg(indexPath.row + 1).arg(
        page_.features[static_cast<size_t>(indexPath.section)][static_cast<size_t>(indexPath.row)]);
}

TableRow FeaturesViewController::rowForIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(table, indexPath.section)) return {};
    return paragraphRow(itemText(indexPath), {}, alignsRight());
}

double FeaturesViewController::heightForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(table, indexPath.section)) return 40;
    // A text 60 high gives a row of 95; the cap of 600 keeps a row at 635 or less.
    return HelpTextHeight(itemText(indexPath), table->font(), textWidth(table), 600) + 35;
}

// FAQ -------------------------------------------------------------------------

FAQViewController::FAQViewController()
    : HelpTextViewController(HelpDeviceLanguageName(CommonUtilObject::currentLanguage()),
                             CommonUtilObject::currentLanguage()) {
    setObjectName("FAQViewController");
}

void FAQViewController::viewDidLoad() {
    HelpTextViewController::viewDidLoad();
    setTitle(OldText("FAQ"));
}

HelpTextViewController::Reader FAQViewController::readPage(bool translated) const {
    return [translate = stringTables(translated)]() -> std::any {
        return parseFAQText(readHelpFile("faqs.txt"), translate);
    };
}

void FAQViewController::showPage(std::any page) {
    faqs_ = std::any_cast<std::vector<FAQObject>>(std::move(page));
}

int FAQViewController::numberOfRowsInSection(TableView*, int section) {
    return section == 0 ? static_cast<int>(faqs_.size()) : 0;
}

QString FAQViewController::questionText(int row) const {
    // The row must be in range, which the callers check first.
    return QString("%1. %2").arg(row + 1).arg(faqs_[static_cast<size_t>(row)].question);
}

TableRow FAQViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(faqs_.size())) return {};
    const FAQObject& faq = faqs_[static_cast<size_t>(indexPath.row)];
    // Flag 1 means open; otherwise an empty answer leaves the question alone in the row.
    return paragraphRow(questionText(indexPath.row), faq.flag == 1 ? faq.answer : QString(), alignsRight());
}

double FAQViewController::heightForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(faqs_.size())) return 40;
    const FAQObject& faq = faqs_[static_cast<size_t>(indexPath.row)];
    const int width = textWidth(table);
    const double question = HelpTextHeight(questionText(indexPath.row), table->font(), width, 200) + 25;
    if (faq.flag != 1) return question;
    // With a question 40 high and an answer 100 high the row is 65 closed and 65 + 135 = 200 open.
    return question + HelpTextHeight(faq.answer, table->font(), width, 600) + 35;
}

void FAQViewController::didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(faqs_.size())) return;
    FAQObject& faq = faqs_[static_cast<size_t>(indexPath.row)];
    // A value other than 1 counts as closed and opens. The table is reloaded because the row's
    // height changes along with its content. The state lives in faqs_ alone, so a new list from
    // showPage replaces it.
    faq.flag = faq.flag == 1 ? 0 : 1;
    table->reloadData();
}
