#include "oldversion/ui/settings/TranslationEntry.h"

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"

std::vector<TranslationEntry> ReadTranslationEntries() {
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    std::vector<TranslationEntry> entries;
    const auto keys = texts.getTranslationKeys();
    if (!keys) return entries;
    const std::string language = CommonUtilObject::currentLanguage();
    for (const std::string& key : *keys)
        entries.push_back({key, texts.localizedStringForKey(key, language), texts.localizedStringForKey(key, "en")});
    // Warms the overlay's look-ups so that the list reads memory only, and
    // builds the overlay the editor stores its edits in (the user's sheet is
    // read here, not at the first edit on the main thread).
    if (!keys->empty()) texts.localizedStringForKey(keys->front());
    texts.prepareOverlay();
    return entries;
}
