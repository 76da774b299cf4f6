/*
 * Looks up a key's localized text and converts it to QString.
 */
#include "ui/main/global/QXStrings.h"

#include "platform/foundation/LocalizedStrings.h"

QString QXLocalizedString(const std::string& key) {
    return QString::fromStdString(LocalizedStrings::main().localizedString(key));
}
