/*
 * Puts up a platform alert with one text field and routes its two buttons to the callbacks. show()
 * copies what the button handlers need into them, so the object itself may be a local that ends
 * when show() returns, but the callbacks have to be set before that call. A refused text builds a
 * second instance with the same title, message and callbacks, so the check can repeat until a text
 * passes or Cancel is pressed.
 */
#include "oldversion/ui/export/InputTextAlertView.h"

#include <QLineEdit>
#include <QPointer>

#include "oldversion/ui/OldText.h"
#include "platform/ui/AlertController.h"

InputTextAlertView::InputTextAlertView(const QString& title, const QString& initialValue, const QString& message)
    : title_(title), initialValue_(initialValue), message_(message) {}

void InputTextAlertView::show(QWidget* over) {
    auto* alert = new AlertController(title_, message_, AlertControllerStyle::Alert);
    alert->setObjectName("InputTextAlertView");
    const QString initial = initialValue_;
    alert->addTextFieldWithConfigurationHandler([initial](QLineEdit* field) {
        field->setPlaceholderText(QString());
        field->setText(initial);
    });
    // Turns null if the field is destroyed first; Enter then works with an empty text.
    QPointer<QLineEdit> field = alert->textFields().empty() ? nullptr : alert->textFields().front();
    auto onDismissal = this->onDismissal;
    auto onEnter = this->onEnterText;
    auto onCheck = this->onCheckText;
    alert->addAction(OldText("Cancel"), AlertActionStyle::Cancel, [onDismissal] {
        if (onDismissal) onDismissal();
    });
    const QString title = title_, message = message_;
    // Guarded as well: if the widget is gone when a text is refused, the retry ends without any
    // further callback.
    QPointer<QWidget> where = over;
    alert->addAction(OldText("Enter"), AlertActionStyle::Default, [field, onEnter, onCheck, onDismissal, title,
                                                                   message, where] {
        const QString text = field ? field->text() : QString();
        if (onCheck && !onCheck(text)) {
            // Refused: the alert comes back with an empty field.
            if (!where) return;
            InputTextAlertView again(title, QString(), message);
            again.onEnterText = onEnter;
            again.onCheckText = onCheck;
            again.onDismissal = onDismissal;
            again.show(where);
            return;
        }
        if (onEnter) onEnter(text);
    });
    alert->show(over);
}
