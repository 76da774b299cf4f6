#include "oldversion/ui/OldText.h"

#include "oldversion/engine/MyTranslationHelper.h"

QString OldText(const std::string& key) {
    return QString::fromStdString(MyTranslationHelper::shared().localizedStringForKey(key));
}

QString OldFormat(const std::string& key, const std::vector<FormatArg>& args) {
    return QString::fromStdString(MyTranslationHelper::shared().localizedFormat(key, args));
}
