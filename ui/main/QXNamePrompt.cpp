/*
 * Asks for an address book name and reports the store's last failure. QXShowNamePrompt hands a
 * non-empty answer to onName; an empty one leads through a message back to a new prompt, and
 * Cancel ends the exchange without calling onName.
 */
#include "ui/main/QXNamePrompt.h"

#include <QLineEdit>

#include "platform/ui/AlertController.h"
#include "services/store/QXContactManager.h"
#include "ui/main/QXBaseViewController.h"
#include "ui/main/QXStrings.h"

void QXShowNamePrompt(QXBaseViewController* screen, const QString& initialText, const QString& okTitle,
                      std::function<void(const QString& name)> onName) {
    const QString prompt = QXLocalizedString("Please enter the name of the address book");
    auto* alert = new AlertController(prompt, QString(), AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([initialText](QLineEdit* field) {
        field->setPlaceholderText(QString());
        field->setText(initialText);
    });
    alert->addAction(QXLocalizedString("Cancel"), AlertActionStyle::Cancel);
    // Runs after this function has returned, so it holds its own copies of the texts and of
    // onName, and reads the field only then to get what was typed.
    alert->addAction(okTitle, AlertActionStyle::Default, [screen, alert, prompt, initialText, okTitle, onName] {
        QLineEdit* field = alert->textFields().empty() ? nullptr : alert->textFields().front();
        const QString text = field != nullptr ? field->text() : QString();
        if (field != nullptr) field->clearFocus();
        if (text.isEmpty()) {
            // The new prompt starts from initialText again, not from the emptied field.
            screen->showAlertWithMessage(prompt, QString(), QXLocalizedString("OK"), [screen, initialText, okTitle, onName] {
                QXShowNamePrompt(screen, initialText, okTitle, onName);
            });
            return;
        }
        onName(text);
    });
    alert->show(screen);
}

void QXShowStoreError(QXBaseViewController* screen) {
    // The error may be absent, so it is tested before its message is read; the alert then gets an
    // empty string.
    const auto error = QXContactManager::shared().qxError();
    screen->showAlertWithMessage(error ? QString::fromStdString(error->localizedMessage()) : QString());
}
