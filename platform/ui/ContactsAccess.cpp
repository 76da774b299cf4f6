#include "platform/ui/ContactsAccess.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/contacts/DevContactStore.h"

DevAuthorizationStatus ContactsAccess::status() {
    return DevContactStore::shared()->authorizationStatus();
}

bool ContactsAccess::isDenied() { return status() == DevAuthorizationStatus::Denied; }

void ContactsAccess::requestAccess(const std::function<void(bool granted)>& completion) {
    DevContactStore::shared()->requestAccess([&](bool granted, const DevContactError&) {
        if (completion) completion(granted);
    });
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
        DevContactStore::shared()->setAuthorizationStatus(on ? DevAuthorizationStatus::Authorized
                                                             : DevAuthorizationStatus::Denied);
    });
    column->addWidget(allow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog->open();
    return dialog;
}
