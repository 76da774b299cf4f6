/*
 * Gives a source the title and type word the pickers show, and sets or counts the checks on its
 * contacts. Both texts come from MyTranslationHelper, except a source's own name, which is
 * returned untranslated. The checks live in the shared contact records, so a change here shows in
 * every other holder of the same record.
 */
#include "oldversion/engine/QXTBSource.h"

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/SafeFormatter.h"

std::string QXTBSource::getLocalizedName() const {
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    if (name && !name->empty()) {
        if (sourceType == 4 && *name == "Card") return texts.localizedStringForKey("iCloud");
        return *name;
    }
    // Only type 0 gets a made-up title; a nameless source of another type yields the empty text.
    if (sourceType != 0) return std::string();
    // A translation that asks for a number, such as "%d", cannot take the device name, so the
    // English text is filled instead.
    return SafeFormatter::formatWithFallback(texts.localizedStringForKey("On My %@"), "On My %@",
                                             {CommonUtilObject::deviceName()});
}

std::string QXTBSource::getLocalizedType() const {
    const char* word = nullptr;
    switch (sourceType) {
        case 0:
            word = "Device";
            break;
        case 1:
            word = "Exchange";
            break;
        case 2:
            word = "MobileMe";
            break;
        case 4:
            word = "iCloud/CardDAV";
            break;
        case 0x1000001:
            word = "ExchangeGAL";
            break;
        case 0x1000003:
            word = "LDAP";
            break;
        case 0x1000004:
            word = "CardDAVSearch";
            break;
        default:
            return std::string();
    }
    return MyTranslationHelper::shared().localizedStringForKey(word);
}

int32_t QXTBSource::getCheckedCount() const {
    int32_t count = 0;
    for (const auto& contact : contacts) count += contact->checked ? 1 : 0;
    return count;
}

void QXTBSource::checkAll() {
    for (auto& contact : contacts) contact->checked = true;
}

void QXTBSource::uncheckAll() {
    for (auto& contact : contacts) contact->checked = false;
}
