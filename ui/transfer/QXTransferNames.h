// The one check of a file or folder name the person types for the transfer
// screens (the export's file name, a new cloud folder): it must be usable as
// a single path component here and on the drives. Main thread or any.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QXBaseViewController;

// True for a name QXFileObject::isValidFileName takes that also holds no
// control character (NUL included), is not "." or "..", and is not only
// white space.
bool QXIsUsableFileName(const std::string& name);

// The name prompt of the transfer screens: an alert titled `prompt` holding
// `text`, "Cancel" and `okTitle`. An empty answer asks again (the prompt as
// a message, then the prompt empty); a name QXIsUsableFileName refuses
// shows `invalidMessage`, whose "OK" opens the prompt again with that name;
// a usable one goes to `onName`. Nothing reaches a screen that has gone.
void QXShowFileNamePrompt(QXBaseViewController* screen, const QString& prompt, const QString& invalidMessage,
                          const QString& text, const QString& okTitle, std::function<void(const std::string&)> onName);
