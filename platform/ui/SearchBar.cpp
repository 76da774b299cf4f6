/*
 * Joins a text field and a cancel button into an editing session recorded in editing_. Focus or
 * the first non-empty text enters it through begin(), and the cancel button or the owner leaves it
 * through endEditing(). Key and focus events of the field are seen through an event filter, so the
 * field needs no subclass.
 */
#include "platform/ui/SearchBar.h"

#include <QKeyEvent>

#include <QEvent>
#include <QHBoxLayout>

#include "platform/foundation/LocalizedStrings.h"

SearchBar::SearchBar(QWidget* parent) : QWidget(parent) {
    setObjectName("searchBar");
    // Without this attribute a plain QWidget subclass does not paint a style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 10, 8, 10);
    row->setSpacing(6);
    field_ = new QLineEdit(this);
    field_->setObjectName("searchTextField");
    field_->setClearButtonEnabled(true);
    // Editing starts with a tap on the field, not when the window gains focus.
    field_->setFocusPolicy(Qt::ClickFocus);
    auto text = [](const char* key) { return QString::fromStdString(LocalizedStrings::main().localizedString(key)); };
    field_->setAccessibleName(text("Search"));
    cancel_ = new QPushButton(text("Cancel"), this);
    cancel_->setObjectName("searchCancelButton");
    cancel_->setFlat(true);
    cancel_->hide();
    row->addWidget(field_, 1);
    row->addWidget(cancel_);
    field_->installEventFilter(this);
    QObject::connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The session begins before the text is reported. Empty text does not begin one, so
        // clearing an idle field leaves the cancel button hidden.
        if (!editing_ && !text.isEmpty()) begin();
        if (onTextChanged) onTextChanged(text);
    });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
        // Cleared while the session is still on, so the owner receives the empty text before
        // onCancel. A field already empty reports no change.
        field_->clear();
        endEditing();
        if (onCancel) onCancel();
    });
}

void SearchBar::begin() {
    if (editing_) return;
    editing_ = true;
    cancel_->show();
    if (onBeginEditing) onBeginEditing();
}

void SearchBar::endEditing() {
    editing_ = false;
    cancel_->hide();
    field_->clearFocus();
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    // The event still goes on to the field, which needs it to take the focus.
    if (watched == field_ && event->type() == QEvent::FocusIn) begin();
    if (watched == field_ && event->type() == QEvent::KeyPress && onMoveDown) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys can carry the keypad flag, so it is masked out; Down with Shift, Control or
        // another modifier stays with the field.
        if (key->key() == Qt::Key_Down && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            onMoveDown();
            return true;
        }
    }
    return false;
}
