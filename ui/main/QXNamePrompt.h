// The name prompts of the screens, and the one way a failure is shown.
//
// QXShowTextPrompt: an alert titled `prompt` with one text field holding
// `initialText` (no placeholder; `hints` as its input hints), "Cancel" and
// `okTitle`. An empty answer shows the same sentence as a message whose "OK"
// opens the prompt again; any other answer, untrimmed, goes to `onName`.
// QXShowNamePrompt is the address book's: "Please enter the name of the
// address book". The group screens ask "Please enter the group name".
//
// Main thread only; the screen must outlive the prompt it shows.
#pragma once

#include <QString>
#include <functional>

class QXBaseViewController;
class QXDevContactManager;
struct QXBookError;

void QXShowTextPrompt(QXBaseViewController* screen, const QString& prompt, const QString& initialText,
                      const QString& okTitle, Qt::InputMethodHints hints,
                      std::function<void(const QString& name)> onName);
void QXShowNamePrompt(QXBaseViewController* screen, const QString& initialText, const QString& okTitle,
                      std::function<void(const QString& name)> onName);

// Shows a failure of the book service: its text, in an alert with "OK".
void showFailure(QXBaseViewController* screen, const QXBookError& error);
// The same for the local store manager's last error (the generic failure's
// text when it has none).
void QXShowStoreError(QXBaseViewController* screen);
// The same for the device bridge's error (else the store's, else the generic text).
void QXShowDeviceError(QXBaseViewController* screen, const QXDevContactManager& device);
