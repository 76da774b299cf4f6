/*
 * Asks the person for a line of text, and carries out writes of the book service while the screen
 * waits. A prompt repeats by calling its own function again until the text is not empty or the
 * person cancels. A write takes one path: input is blocked, a delayed task may put up the
 * indicator, and the completion undoes whichever is in force before it reports to the screen. The
 * progress variant adds a shared string that the reports fill and the indicator reads. The
 * service's callbacks check `main.alive()` before they touch the screen.
 */
#include "ui/main/base/QXNamePrompt.h"

#include <QLineEdit>
#include <QLocale>

#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ProgressOverlay.h"
#include "services/book/service/QXBookError.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/global/QXStrings.h"

void QXShowTextPrompt(QXBaseViewController* screen, const QString& prompt, const QString& initialText,
                      const QString& okTitle, Qt::InputMethodHints hints,
                      std::function<void(const QString& name)> onName) {
    auto* alert = new AlertController(prompt, QString(), AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([initialText, hints](QLineEdit* field) {
        field->setPlaceholderText(QString());
        field->setText(initialText);
        field->setInputMethodHints(hints);
    });
    // Added first, so it is action 0 and `okTitle` is action 1, the index given to
    // setPreferredAction below; the order and that number must change together. It has no handler,
    // so a cancelled prompt calls nothing.
    alert->addAction(QXLocalizedString("Cancel"), AlertActionStyle::Cancel);
    alert->addAction(okTitle, AlertActionStyle::Default, [screen, alert, prompt, okTitle, hints, onName] {
        QLineEdit* field = alert->textFields().empty() ? nullptr : alert->textFields().front();
        const QString text = field != nullptr ? field->text() : QString();
        if (field != nullptr) field->clearFocus();
        if (text.isEmpty()) {
            screen->showAlertWithMessage(prompt, QString(), QXLocalizedString("OK"),
                                         [screen, prompt, okTitle, hints, onName] {
                                             // Asked again as it was answered: empty.
                                             QXShowTextPrompt(screen, prompt, QString(), okTitle, hints, onName);
                                         });
            return;
        }
        onName(text);
    });
    // Return in the field presses `okTitle`: it is the default, drawn bold.
    alert->setPreferredAction(1);
    alert->show(screen);
}

void QXShowNamePrompt(QXBaseViewController* screen, const QString& initialText, const QString& okTitle,
                      std::function<void(const QString& name)> onName) {
    QXShowTextPrompt(screen, QXLocalizedString("Please enter the name of the address book"), initialText, okTitle,
                     Qt::ImhNone, std::move(onName));
}

void showFailure(QXBaseViewController* screen, const QXBookError& error) {
    screen->showAlertWithMessage(QString::fromStdString(error.message));
}

void runBookWrite(QXBaseViewController* screen, QXBookService::WritePtr write, std::function<void()> then,
                  std::function<void()> failed, std::shared_ptr<const QString> message) {
    // Shared by the delayed task and the completion, whichever comes first. A write of 0.1 s sets
    // `done` before the 0.4 s are over, so the delayed task returns at once; a write of 2 s finds
    // `indicator` set and has it to take down.
    struct State {
        bool done = false;
        bool indicator = false;  // shown; its stop lowers the input blocker
    };
    auto state = std::make_shared<State>();
    InteractionBlocker::beginIgnoringInteractionEvents();
    const MainQueueContext main(screen);
    main.postAfterSeconds(kBookWriteIndicatorSeconds, [screen, state, message = std::move(message)] {
        if (state->done) return;
        state->indicator = true;
        screen->startIndicatorWithMessage(message ? *message : QString(), false, nullptr);
    });
    // The input blocker ends whether or not the screen is still there.
    QXBookService::shared().run(std::move(write), [screen, main, state, then = std::move(then),
                                                   failed = std::move(failed)](const QXBookError& error) {
        state->done = true;
        // Exactly one branch ends the blocking begun above, since stopIndicator lowers the blocker
        // itself. With the indicator up but the screen gone, stopIndicator cannot be called, so
        // the blocker is ended directly; otherwise input would stay ignored.
        if (state->indicator && main.alive())
            screen->stopIndicator();
        else
            InteractionBlocker::endIgnoringInteractionEvents();
        if (!main.alive()) return;
        if (error.failed()) {
            showFailure(screen, error);
            if (failed) failed();
        } else if (then) {
            then();
        }
    });
}

QString QXProgressText(const QXBookService::Progress& progress) {
    const QLocale locale;
    // The default locale groups the digits: 1280 reads "1,280" in an English one.
    const QString done = locale.toString(static_cast<qlonglong>(progress.done));
    const QString total = locale.toString(static_cast<qlonglong>(progress.total));
    switch (progress.step) {
        case QXBookService::Progress::Step::ReadingCards:
            return QXLocalizedString("Reading cards… %1 of %2").arg(done, total);
        case QXBookService::Progress::Step::CopyingContacts:
            return QXLocalizedString("Copying contacts… %1 of %2").arg(done, total);
        // Leaves the switch for the text below, which shows `done` alone; `total` goes unused in
        // this step.
        case QXBookService::Progress::Step::ReadingContacts:
            break;
    }
    // Beside the title "Contacts", in the half of the row a count has.
    return QXLocalizedString("Reading… %1").arg(done);
}

void runBookWriteWithProgress(QXBaseViewController* screen,
                              const std::function<QXBookService::WritePtr(QXBookService::OnProgress)>& make,
                              std::function<void()> then, std::function<void()> failed) {
    auto message = std::make_shared<QString>();
    const MainQueueContext main(screen);
    // The handler holds its own reference to the string, so it stays valid after this function
    // returns. A report that finds no overlay only changes the string, and an indicator that comes
    // later starts with that text.
    auto progress = [screen, main, message](const QXBookService::Progress& step) {
        if (!main.alive()) return;
        *message = QXProgressText(step);
        if (ProgressOverlay* overlay = screen->hud()) overlay->setLabelText(*message);
    };
    runBookWrite(screen, make(std::move(progress)), std::move(then), std::move(failed), message);
}

bool QXAfterWritesUnderWay(QXBaseViewController* screen, std::function<void()> then) {
    QXBookService& service = QXBookService::shared();
    // `then` is dropped uncalled here, so a caller that gets false must go on by itself.
    if (service.writesUnderWay() == 0) return false;
    screen->startIndicatorWithMessage(QString(), nullptr);
    const MainQueueContext main(screen);
    service.afterWrites([main, then = std::move(then)] {
        if (main.alive()) then();
    });
    return true;
}
