// The prompt for an address book's name, shared by the screen that creates a
// book and the one that renames it: "Please enter the name of the address
// book" with one text field holding `initialText`, "Cancel" and `okTitle`.
// An empty answer shows the same sentence as a message whose "OK" opens the
// prompt again; any other answer, untrimmed, goes to `onName`.
// Main thread only; the screen must outlive the prompt it shows.
#pragma once

#include <QString>
#include <functional>

class QXBaseViewController;

void QXShowNamePrompt(QXBaseViewController* screen, const QString& initialText, const QString& okTitle,
                      std::function<void(const QString& name)> onName);

// Shows the local store manager's last error message on the screen.
void QXShowStoreError(QXBaseViewController* screen);
