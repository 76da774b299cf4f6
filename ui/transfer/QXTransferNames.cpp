/*
 * Checks a typed file or folder name and keeps asking until it is usable or the person gives up.
 * QXShowFileNamePrompt passes each answer through QXIsUsableFileName; a refused name leads to an
 * alert whose "OK" calls the same function again with that name as the text.
 */
#include "ui/transfer/QXTransferNames.h"

#include "platform/ui/MainQueueContext.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/global/QXFileObject.h"
#include "ui/main/global/QXStrings.h"

bool QXIsUsableFileName(const std::string& name) {
    if (!QXFileObject::isValidFileName(name) || name == "." || name == "..") return false;
    bool onlySpace = true;
    // The bytes are read as unsigned: as signed chars, the UTF-8 bytes of a letter such as "é"
    // would be negative, fall below 0x20 and be refused.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
        if (c != ' ') onlySpace = false;
    }
    // An empty name never enters the loop, so it counts as only spaces and is refused too.
    return !onlySpace;
}

void QXShowFileNamePrompt(QXBaseViewController* screen, const QString& prompt, const QString& invalidMessage,
                          const QString& text, const QString& okTitle, std::function<void(const std::string&)> onName) {
    // Both callbacks carry this guard and test it before they use the raw `screen` pointer, which
    // may be gone when the person answers.
    const MainQueueContext main(screen);
    QXShowTextPrompt(screen, prompt, text, okTitle, Qt::ImhPreferNumbers,
                     [screen, main, prompt, invalidMessage, okTitle, onName](const QString& name) {
                         if (!main.alive()) return;
                         if (QXIsUsableFileName(name.toStdString())) {
                             onName(name.toStdString());
                             return;
                         }
                         screen->showAlertWithMessage(invalidMessage, QString(), QXLocalizedString("OK"),
                                                      [screen, main, prompt, invalidMessage, name, okTitle, onName] {
                                                          if (main.alive())
                                                              QXShowFileNamePrompt(screen, prompt, invalidMessage, name,
                                                                                   okTitle, onName);
                                                      });
                     });
}
