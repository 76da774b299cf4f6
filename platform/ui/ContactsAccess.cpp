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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"

namespace {
const char* const kAllowed = "Allowed";
const char* const kDenied = "Denied";

// The decision handed to the keeper and not yet kept (main thread only):
// it is the state until the keeper is done with the latest one.
struct Waiting {
    std::optional<DevAuthorizationStatus> decision;
    uint64_t latest = 0;
    int64_t unsettled = 0;
};
Waiting& waiting() {
    static Waiting state;
    return state;
}

ContactsAccess::Keeper& installedKeeper() {
    static ContactsAccess::Keeper keeper;
    return keeper;
}

// The decision the user defaults keep, if any.
std::optional<DevAuthorizationStatus> keptDecision() {
    const std::string kept = UserDefaults::standard().stringForKey(ContactsAccess::kDecisionKey);
    if (kept == kAllowed) return DevAuthorizationStatus::Authorized;
    if (kept == kDenied) return DevAuthorizationStatus::Denied;
    return std::nullopt;
}

// The keeper of a process that installed none: a queue of its own.
void keepOnOwnQueue(DevAuthorizationStatus decision, std::function<void(std::string failure)> done) {
    static auto* queue = new std::shared_ptr<SerialQueue>(SerialQueue::make());
    (*queue)->post([decision, store = DevContactStore::shared(), done = std::move(done)] {
        int32_t rc = UserDefaults::standard().synchronize();
        const int32_t stored = store->setAuthorizationStatus(decision);
        if (rc == kPlatformOk) rc = stored;
        std::string failure;
        if (rc != 0) failure = "The decision could not be saved (code: " + std::to_string(rc) + ").";
        MainQueue::main().post([done, failure] { done(failure); });
    });
}
}  // namespace

DevAuthorizationStatus ContactsAccess::status() {
    if (waiting().decision) return *waiting().decision;
    const auto store = DevContactStore::shared();
    DevAuthorizationStatus current = store->authorizationStatus();
    if (current != DevAuthorizationStatus::NotDetermined) return current;
    // A store made anew (its file removed, another folder) takes the decision
    // the person already made.
    if (const auto kept = keptDecision()) {
        current = *kept;
        keep(current, nullptr, nullptr);
    }
    return current;
}

void ContactsAccess::record(DevAuthorizationStatus decision, QWidget* over, std::function<void()> then) {
    // In memory now, where every reader sees it; its file is the keeper's
    // (a constant text under a constant key: never refused).
    (void)UserDefaults::standard().stageObject(
        kDecisionKey, std::string(decision == DevAuthorizationStatus::Authorized ? kAllowed : kDenied));
    keep(decision, over, std::move(then));
}

void ContactsAccess::keep(DevAuthorizationStatus decision, QWidget* over, std::function<void()> then) {
    Waiting& state = waiting();
    state.decision = decision;
    const uint64_t mine = ++state.latest;
    ++state.unsettled;
    QPointer<QWidget> shownOver(over);
    auto done = [mine, shownOver, then = std::move(then)](const std::string& failure) {
        Waiting& now = waiting();
        --now.unsettled;
        if (now.latest == mine) now.decision.reset();
        if (!failure.empty() && !shownOver.isNull()) {
            auto* alert = new AlertController(QString(), QString::fromStdString(failure), AlertControllerStyle::Alert);
            alert->addAction("OK", AlertActionStyle::Default, [] {});
            alert->show(shownOver.data());
        }
        // The store holds the decision now (in memory at least, for this run).
        if (then) then();
    };
    if (installedKeeper())
        installedKeeper()(decision, std::move(done));
    else
        keepOnOwnQueue(decision, std::move(done));
}

void ContactsAccess::setKeeper(Keeper keeper) { installedKeeper() = std::move(keeper); }

bool ContactsAccess::settled() { return waiting().unsettled == 0; }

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
        // What the answer lets the asker do reads the store: it runs once
        // the store has taken the answer.
        record(allow ? DevAuthorizationStatus::Authorized : DevAuthorizationStatus::Denied, asker.data(),
               [asker, completion, allow] {
                   if (!asker.isNull() && completion) completion(allow);
               });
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
            // A decision kept from before stands for this very request: the
            // request reads the store's state once this returns, so a store
            // made anew takes it here (the one store write of this thread,
            // and only for a store that lost its state).
            const auto store = DevContactStore::shared();
            if (!waiting().decision && store->authorizationStatus() == DevAuthorizationStatus::NotDetermined)
                if (const auto kept = keptDecision()) {
                    if (store->setAuthorizationStatus(*kept) != kDevContactsOk)
                        util_log_native("ContactsAccess: the store did not keep the decision");
                    return;
                }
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
    QObject::connect(allow, &QCheckBox::toggled, dialog, [dialog](bool on) {
        record(on ? DevAuthorizationStatus::Authorized : DevAuthorizationStatus::Denied, dialog, nullptr);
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
