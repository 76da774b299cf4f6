/*
 * Edits one translated text in a live QPlainTextEdit laid over an otherwise blank table row, with
 * its key in the row below. viewDidLoad fills the field from MyTranslationHelper and installs this
 * object as its event filter. Losing the focus and leaving the page both lead to
 * textViewDidEndEditing, which compares the field with the stored text and offers only a
 * difference. Nothing typed reaches the helper before one of those two moments.
 */
#include "oldversion/ui/settings/EditATranslationViewController.h"

#include <QEvent>
#include <QPlainTextEdit>

#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/FeaturesViewController.h"
#include "oldversion/ui/settings/TranslationListViewController.h"
#include "platform/ui/FieldFrameStyle.h"
#include "platform/ui/TableView.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeTableTones.h"

EditATranslationViewController::EditATranslationViewController(std::string key, std::string english)
    : key_(std::move(key)), english_(std::move(english)) {
    setObjectName("EditATranslationViewController");
}

void EditATranslationViewController::styleTable() {
    BaseTableViewController::styleTable();
    TableView* table = tableView();
    if (table == nullptr || !TranslationListViewController::usesOwnColors()) return;
    // The key above the field in the theme's light text colour (a lighter
    // grey read at 3.2:1 only).
    TableTones tones = QXThemeTableTones();
    // Only the secondary tone is replaced, which is the one rowForIndexPath gives the key's row.
    tones.setTone(TableTextTone::Secondary, QXThemeToneColor(QXGlobal::color(QXThemeColor::text_light)));
    table->setTones(tones);
}

void EditATranslationViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    setTitle(OldText("My Translation"));
    // The text being edited is a live field over the first row, which the
    // table leaves blank for it.
    auto* field = new QPlainTextEdit();
    field->setObjectName("translationText");
    FieldFrameStyle::frame(field);
    field->setAccessibleName(
        OldFormat("Translation of \"%@\"", {english_.empty() ? key_ : english_}));
    field->setPlainText(QString::fromStdString(MyTranslationHelper::shared().localizedStringForKey(key_)));
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->installEventFilter(this);
    tableView()->setRowWidget(IndexPath{0, 0}, field, QMargins(10, 10, 10, 0));
    // A QPointer reads null once the field is destroyed, which is what the tests in the methods
    // below rely on.
    textView_ = field;
}

void EditATranslationViewController::viewDidAppear(bool animated) {
    BaseTableViewController::viewDidAppear(animated);
    if (!textView_.isNull()) textView_->setFocus();
}

double EditATranslationViewController::heightForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.section == 0) {
        const QString current = QString::fromStdString(MyTranslationHelper::shared().localizedStringForKey(key_));
        // Sized by the stored text, not by what is being typed, and at least 80: a text 40 high
        // gives 65 and so 80, one 90 high gives 115.
        return std::max(80.0, HelpTextHeight(current, table->font(), 280, 600) + 25);
    }
    return HelpTextHeight(QString::fromStdString(english_), table->font(), 280, 600) + 25;
}

TableRow EditATranslationViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    TableRow row;
    row.style = TableRowStyle::Default;
    row.accessory = TableCellAccessoryType::None;
    if (indexPath.section == 0) {
        // Under the text field; what it reads is the field's.
        row.accessibleName = textView_.isNull() ? QString() : textView_->accessibleName();
        return row;
    }
    row.wrapsTitle = true;
    row.title = QString::fromStdString(key_);
    row.titleTone = TableTextTone::Secondary;
    return row;
}

bool EditATranslationViewController::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: the base class's answer is returned, so the field can still
    // handle its own loss of focus.
    if (watched == textView_.data() && event->type() == QEvent::FocusOut) textViewDidEndEditing();
    return BaseTableViewController::eventFilter(watched, event);
}

void EditATranslationViewController::viewWillDisappear(bool animated) {
    // The field may still hold the focus when the page goes, so a pending edit is offered here as
    // well.
    textViewDidEndEditing();
    BaseTableViewController::viewWillDisappear(animated);
}

void EditATranslationViewController::textViewDidEndEditing() {
    if (textView_.isNull()) return;
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    const QString text = textView_->toPlainText().trimmed();
    const QString old = QString::fromStdString(texts.localizedStringForKey(key_)).trimmed();
    // Both sides are trimmed, so blanks around the text do not count as a change: a stored "Save "
    // against "Save" in the field ends here.
    if (text == old) return;
    if (texts.updateTranslation(text.toStdString(), key_)) return;
    if (alertShowed_) return;
    // Set before the alert opens, so a loss of focus caused by it cannot raise a second one. Later
    // refusals in this editor stay silent.
    alertShowed_ = true;
    showAlert(OldText("Error"), OldText("Missing argument(%d or %@). Your change has been discarded."));
}
