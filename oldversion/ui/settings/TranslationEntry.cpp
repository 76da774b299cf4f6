#include "oldversion/ui/settings/TranslationEntry.h"

#include <utility>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"

std::vector<TranslationEntry> ReadTranslationEntries() {
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    std::vector<TranslationEntry> entries;
    // Each string table is read once for the whole list.
    auto listed = texts.translationTexts(CommonUtilObject::currentLanguage());
    if (!listed) return entries;
    entries.reserve(listed->size());
    for (MyTranslationHelper::KeyTexts& one : *listed)
        entries.push_back({std::move(one.key), std::move(one.text), std::move(one.english)});
    // Warms the overlay's look-ups so that the list reads memory only, and
    // builds the overlay the editor stores its edits in (the user's sheet is
    // read here, not at the first edit on the main thread).
    if (!entries.empty()) texts.localizedStringForKey(entries.front().key);
    texts.prepareOverlay();
    return entries;
}
