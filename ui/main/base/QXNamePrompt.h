// The name prompts of the screens, the one way a failure is shown, the
// one way a screen carries out a write of the book service, and the one way
// a screen waits for writes that may change what it shows.
//
// QXShowTextPrompt: an alert titled `prompt` with one text field holding
// `initialText` (no placeholder; `hints` as its input hints), "Cancel" and
// `okTitle`, the default (bold; Return in the field presses it). An empty answer shows the same sentence as a message whose "OK"
// opens the prompt again, empty (as it was answered, not with `initialText`);
// any other answer, untrimmed, goes to `onName`.
// QXShowNamePrompt is the address book's: "Please enter the name of the
// address book". The group screens ask "Please enter the group name".
//
// Main thread only; the screen must outlive the prompt it shows.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "services/book/service/QXBookService.h"

class QXBaseViewController;
struct QXBookError;

void QXShowTextPrompt(QXBaseViewController* screen, const QString& prompt, const QString& initialText,
                      const QString& okTitle, Qt::InputMethodHints hints,
                      std::function<void(const QString& name)> onName);
void QXShowNamePrompt(QXBaseViewController* screen, const QString& initialText, const QString& okTitle,
                      std::function<void(const QString& name)> onName);

// Shows a failure of the book service: its text, in an alert with "OK".
void showFailure(QXBaseViewController* screen, const QXBookError& error);

// How long a write may run before the working indicator shows.
constexpr double kBookWriteIndicatorSeconds = 0.4;
// Hands the write to the book service, which carries it out off the main
// thread. Input is ignored until it ends (no second submission), the working
// indicator shows when it runs longer than kBookWriteIndicatorSeconds, and on
// the main queue, with the working set changed, a failure shows its text and
// runs `failed`, success runs `then`. A screen closed meanwhile is not called.
// The indicator shows `message` as it is when the indicator comes (none
// when null); a caller that follows the write's progress keeps it current.
void runBookWrite(QXBaseViewController* screen, QXBookService::WritePtr write, std::function<void()> then,
                  std::function<void()> failed = nullptr, std::shared_ptr<const QString> message = nullptr);

// The same for a write that reports its progress (a phone copy's run): the
// write is made by `make` with the screen's progress handler, and the
// indicator counts the cards read ("Reading cards… 128 of 300") and the
// contacts copied ("Copying contacts… 300 of 300") as the reports come.
void runBookWriteWithProgress(QXBaseViewController* screen,
                              const std::function<QXBookService::WritePtr(QXBookService::OnProgress)>& make,
                              std::function<void()> then, std::function<void()> failed = nullptr);
// What the indicator says of a run's progress.
QString QXProgressText(const QXBookService::Progress& progress);

// A write asked for before (by a screen that may have gone while it ran) can
// still change what a screen shows (a book's counts). When one is under way,
// the screen's working indicator shows and `then` runs on the main queue once
// every write asked for before has settled, unless the screen has gone; the
// indicator is still up then, for `then` to take down. True in that case;
// false, with nothing done, when no write is under way.
bool QXAfterWritesUnderWay(QXBaseViewController* screen, std::function<void()> then);
