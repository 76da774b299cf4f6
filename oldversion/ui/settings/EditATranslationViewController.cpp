#include "oldversion/ui/settings/EditATranslationViewController.h"

#include <QEvent>
#include <QPlainTextEdit>

#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/FeaturesViewController.h"
#include "platform/ui/TableCell.h"
#include "platform/ui/TableView.h"

EditATranslationViewController::EditATranslationViewController(std::string key, std::string english)
    : key_(std::move(key)), english_(std::move(english)) {
    setObjectName("EditATranslationViewController");
}

void EditATranslationViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    setTitle(OldText("My Translation"));
}

double EditATranslationViewController::heightForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.section == 0) {
        const QString current = QString::fromStdString(MyTranslationHelper::shared().localizedStringForKey(key_));
        return std::max(80.0, HelpTextHeight(current, table->font(), 280, 600) + 25);
    }
    return HelpTextHeight(QString::fromStdString(english_), table->font(), 280, 600) + 25;
}

TableRow EditATranslationViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.section == 0) return {};  // the text field's own cell
    TableRow row;
    row.described = true;
    row.style = TableRowStyle::Default;
    row.wrapsTitle = true;
    row.accessory = TableCellAccessoryType::None;
    row.title = QString::fromStdString(key_);
    row.titleTone = TableTextTone::Secondary;
    return row;
}

TableCell* EditATranslationViewController::cellForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.section != 0) return nullptr;
    auto* cell = new TableCell(TableCellStyle::Default, "EditTranslationCell");
    auto* field = new QPlainTextEdit(cell->contentView());
    field->setObjectName("translationText");
    field->setAccessibleName(QString::fromStdString(key_));
    field->setPlainText(QString::fromStdString(MyTranslationHelper::shared().localizedStringForKey(key_)));
    field->setGeometry(10, 10, std::max(100, table->width() - 20),
                       static_cast<int>(heightForRowAtIndexPath(table, indexPath)) - 10);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->installEventFilter(this);
    field->setFocus();
    textView_ = field;
    return cell;
}

bool EditATranslationViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textView_.data() && event->type() == QEvent::FocusOut) textViewDidEndEditing();
    return BaseTableViewController::eventFilter(watched, event);
}

void EditATranslationViewController::viewWillDisappear(bool animated) {
    textViewDidEndEditing();
    BaseTableViewController::viewWillDisappear(animated);
}

void EditATranslationViewController::textViewDidEndEditing() {
    if (textView_.isNull()) return;
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    const QString text = textView_->toPlainText().trimmed();
    const QString old = QString::fromStdString(texts.localizedStringForKey(key_)).trimmed();
    if (text == old) return;
    if (texts.updateTranslation(text.toStdString(), key_)) return;
    if (alertShowed_) return;
    alertShowed_ = true;
    showAlert(OldText("Error"), OldText("Missing argument(%d or %@). Your change has been discarded."));
}
