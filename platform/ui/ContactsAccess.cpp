#include "platform/ui/ContactsAccess.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QVBoxLayout>

#include <QPointer>
#include <QThread>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"

namespace {
const char* const kAllowed = "Allowed";
const char* const kDenied = "Denied";
}  // namespace

DevAuthorizationStatus ContactsAccess::status() {
    const auto store = DevContactStore::shared();
    DevAuthorizationStatus current = store->authorizationStatus();
    if (current != DevAuthorizationStatus::NotDetermined) return current;
    // A store made anew (its file removed, another folder) takes the decision
    // the person already made.
    const std::string kept = UserDefaults::standard().stringForKey(kDecisionKey);
    if (kept == kAllowed || kept == kDenied) {
        current = kept == kAllowed ? DevAuthorizationStatus::Authorized : DevAuthorizationStatus::Denied;
        store->setAuthorizationStatus(current);
    }
    return current;
}

void ContactsAccess::record(DevAuthorizationStatus decision) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(kDecisionKey, decision == DevAuthorizationStatus::Authorized ? kAllowed : kDenied);
    defaults.synchronize();
    DevContactStore::shared()->setAuthorizationStatus(decision);
}

bool ContactsAccess::isDenied() { return status() == DevAuthorizationStatus::Denied; }

void ContactsAccess::requestAccess(QWidget* parent, const std::function<void(bool granted)>& completion) {
    const DevAuthorizationStatus current = status();
    if (current != DevAuthorizationStatus::NotDetermined || parent == nullptr) {
        if (completion) completion(current == DevAuthorizationStatus::Authorized);
        return;
    }
    auto* alert = new AlertController(kRequestTitle, kRequestMessage, AlertControllerStyle::Alert);
    alert->setObjectName(kRequestObjectName);
    QPointer<QWidget> asker(parent);
    auto answer = [asker, completion](bool allow) {
        record(allow ? DevAuthorizationStatus::Authorized : DevAuthorizationStatus::Denied);
        if (!asker.isNull() && completion) completion(allow);
    };
    alert->addAction(kDontAllow, AlertActionStyle::Cancel, [answer] { answer(false); });
    alert->addAction(kAllow, AlertActionStyle::Default, [answer] { answer(true); });
    // Return grants: the focus starts on "Allow".
    alert->setPreferredAction(1);
    alert->show(parent);
}

void ContactsAccess::installPrompt() {
    auto ask = [] {
        if (status() != DevAuthorizationStatus::NotDetermined) return;
        QWidget* window = QApplication::activeWindow();
        if (window == nullptr)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) {
                    window = w;
                    break;
                }
        // No window to ask in: the next request asks again.
        if (window == nullptr) return;
        // One question at a time: a request while it shows waits for its answer.
        for (const AlertController* shown : window->window()->findChildren<AlertController*>(kRequestObjectName))
            if (shown->isVisible()) return;
        requestAccess(window, {});
    };
    DevContactStore::setAccessPrompt([ask] {
        if (QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            // A decision kept from before stands for this very request.
            if (status() != DevAuthorizationStatus::NotDetermined) return;
        }
        MainQueue::main().post(ask);
    });
}

bool ContactsAccess::askFirst(QWidget* parent, const std::function<void()>& then) {
    if (status() != DevAuthorizationStatus::NotDetermined) return false;
    requestAccess(parent, [then](bool) {
        if (then) then();
    });
    return true;
}

QDialog* ContactsAccess::showSettings(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("contactsAccessSettings");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(kSettingsTitle);
    auto* column = new QVBoxLayout(dialog);
    auto* explain = new QLabel(
        "Tabulon reads and writes the contacts of this computer's address book only while "
        "access is allowed.",
        dialog);
    explain->setWordWrap(true);
    column->addWidget(explain);
    auto* allow = new QCheckBox(kAllowText, dialog);
    allow->setObjectName("allowContacts");
    allow->setChecked(status() == DevAuthorizationStatus::Authorized);
    QObject::connect(allow, &QCheckBox::toggled, dialog, [](bool on) {
        record(on ? DevAuthorizationStatus::Authorized : DevAuthorizationStatus::Denied);
    });
    column->addWidget(allow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Return closes the dialog from anywhere in it, the check box too, and
    // Close is drawn as the default button it is.
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog->open();
    return dialog;
}
