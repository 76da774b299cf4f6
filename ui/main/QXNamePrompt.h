// The name prompts of the screens, and the two store-failure messages.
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

void QXShowTextPrompt(QXBaseViewController* screen, const QString& prompt, const QString& initialText,
                      const QString& okTitle, Qt::InputMethodHints hints,
                      std::function<void(const QString& name)> onName);
void QXShowNamePrompt(QXBaseViewController* screen, const QString& initialText, const QString& okTitle,
                      std::function<void(const QString& name)> onName);

// Shows the local store manager's last error message on the screen.
void QXShowStoreError(QXBaseViewController* screen);
// Shows the device bridge's error message on the screen (nothing when it has none).
void QXShowDeviceError(QXBaseViewController* screen, const QXDevContactManager& device);
