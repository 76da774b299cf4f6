/*
 * Looks up interface texts by key in JSON string tables and lets an overlay of user-edited texts,
 * kept as an .xls sheet, replace them. A look-up tries the overlay when it is enabled, then the
 * current language's table, and at last gives the key itself. loadTables() reads files ahead, so
 * that look-ups need not do it while they hold mutex_. sheetMutex_ spans whole sheet reads and
 * writes and is taken before mutex_, which guards tables, overlay and flags. Functions ending in
 * Locked expect mutex_ to be held already; as it is not recursive, they must not call the public
 * methods that take it.
 */
#include "oldversion/engine/MyTranslationHelper.h"

#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "core/QXCUtil.h"
#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "oldversion/engine/OldXlsCells.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/ProcessLocale.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/native/TestGate.h"
#include "platform/native/util_native.h"

namespace {

// Text of a cell read by the .xls reader: "unicode" (2-byte big-endian unit
// count, then UTF-16LE units), "text" (zero-terminated bytes) or a number's text.
std::string cellText(const char* type, const std::vector<char>& value) {
    if (std::string(type) == "unicode") {
        size_t count = (static_cast<uint8_t>(value[0]) << 8) | static_cast<uint8_t>(value[1]);
        // Keeps the count within the buffer, which must hold at least 2 bytes or the subtraction
        // wraps. The 131,090 bytes of kCellValueSize have room for 65,544 units, more than the
        // 65,535 a 2-byte count can name.
        count = std::min(count, (value.size() - 2) / 2);
        std::u16string units;
        units.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            units.push_back(static_cast<char16_t>(static_cast<uint8_t>(value[2 + 2 * i]) |
                                                  (static_cast<uint8_t>(value[3 + 2 * i]) << 8)));
        }
        return foundation_utf16_to_utf8(units);
    }
    // The length search stops at the buffer's end, so a text without a terminating zero is not
    // read past it.
    std::string text(value.data(), strnlen(value.data(), value.size()));
    return foundation_decode_text(text);
}

// Room for the longest cell the reader gives: 65,536 UTF-16 units and their count.
constexpr size_t kCellValueSize = 2 + 2 * 65536 + 16;

// Reads one cell's text into `text` through `value` (kCellValueSize bytes,
// made once a sheet: the reader ends each value it writes, by its count or a
// terminating zero, so what an earlier cell left there is not read); false
// when the cell is empty or unreadable.
bool readCell(int row, int column, std::vector<char>& value, std::string& text) {
    char type[XLS_TYPE_NAME_SIZE + 8] = {0};
    int rc = xls_read_cell_text(row, column, type, value.data(), static_cast<int>(value.size()));
    // Clearing matters because readSheetAt() ignores the result for headers and translations and
    // goes by the text alone.
    if (rc != 1) {
        text.clear();
        return false;
    }
    text = cellText(type, value);
    return true;
}

// The test's gate of file reads.
TestGate gReadGate;

}  // namespace

MyTranslationHelper& MyTranslationHelper::shared() {
    // The instance is never deleted, so it remains usable while static objects are destroyed at
    // exit.
    static MyTranslationHelper* instance = new MyTranslationHelper();
    return *instance;
}

MyTranslationHelper::MyTranslationHelper() : resourcesPath_(defaultResourcesPath()) {}

void MyTranslationHelper::setReadGateForTesting(std::function<void()> gate) {
    gReadGate.set(std::move(gate));
}

// Called before the key order, a string table or a sheet is read, so that a test can hold a thread
// at that point. A new file read in this class needs the call too.
void MyTranslationHelper::noteFileRead() {
    ThreadCallWatch::note();
    gReadGate.pass();
}

std::string MyTranslationHelper::defaultResourcesPath() {
    return LocalizedStrings::defaultResourcesPath() + "/oldversion";
}

void MyTranslationHelper::setResourcesPath(const std::string& path) {
    // Read before the lock, so look-ups do not wait for the file. Path, order and caches then
    // change under one lock, and no look-up can see the new path with old tables. The overlay is
    // left as it is.
    std::map<std::string, int64_t> order = readKeyOrderAt(path);
    std::lock_guard<std::mutex> lock(mutex_);
    resourcesPath_ = path;
    keyOrderDictionary_ = std::move(order);
    keyOrderRead_ = true;
    tables_.clear();
    languageCache_.reset();
}

std::map<std::string, int64_t> MyTranslationHelper::readKeyOrderAt(const std::string& resources) {
    noteFileRead();
    std::string bytes;
    // A missing file gives an empty order. The callers still mark it as read, so it is not tried
    // again until the resources path is set anew.
    if (foundation_read_file(resources + "/" + kOrderFileName, bytes) != kPlatformOk) return {};
    return parseKeyOrder(bytes);
}

void MyTranslationHelper::loadTables() {
    // One thread loads at a time; another waits here and then finds the tables in memory. mutex_
    // is held just for the check and for storing the result, not during the reads, so a caller
    // must not hold it.
    const std::lock_guard<std::mutex> loading(loadMutex_);
    const std::vector<std::string> preferred = CommonUtilObject::preferredLanguages();
    std::string resources;
    bool readOrder = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tablesInMemoryLocked(preferred)) return;
        resources = resourcesPath_;
        readOrder = !keyOrderRead_;
    }
    const std::string language = tableLanguageAt(resources, preferred);
    std::optional<Table> table = readTableAt(resources, language);
    std::map<std::string, int64_t> order;
    if (readOrder) order = readKeyOrderAt(resources);
    std::lock_guard<std::mutex> lock(mutex_);
    // Resources set meanwhile were read by the one who set them.
    if (resourcesPath_ != resources) return;
    // If an order was stored while this one was read, the stored one stays.
    if (readOrder && !keyOrderRead_) {
        keyOrderDictionary_ = std::move(order);
        keyOrderRead_ = true;
    }
    languageCache_ = std::make_pair(preferred, language);
    // A table that could not be read is stored as an empty optional, so its file is not tried at
    // each look-up. emplace() keeps an entry that a look-up put there meanwhile.
    tables_.emplace(language, std::move(table));
}

bool MyTranslationHelper::tablesInMemory() const {
    const std::vector<std::string> preferred = CommonUtilObject::preferredLanguages();
    std::lock_guard<std::mutex> lock(mutex_);
    return tablesInMemoryLocked(preferred);
}

bool MyTranslationHelper::tablesInMemoryLocked(const std::vector<std::string>& preferred) const {
    // The cached choice counts only for the list of preferred languages it was made from. When the
    // user changes that list, this turns false and loadTables() chooses again.
    return keyOrderRead_ && languageCache_ && languageCache_->first == preferred &&
           tables_.count(languageCache_->second) != 0;
}

std::string MyTranslationHelper::resourcesPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resourcesPath_;
}

std::map<std::string, int64_t> MyTranslationHelper::parseKeyOrder(const std::string& bytes) {
    std::map<std::string, int64_t> order;
    std::string text = foundation_decode_text(bytes);
    std::vector<std::string> lines;
    util_split(text, '\n', lines);
    int64_t number = 0;
    for (const std::string& raw : lines) {
        std::string line = old_trim_whitespace(raw);
        // Lines that are not wholly in quotes are skipped and take no number. The length test is
        // needed for a lone quote, which is both first and last character: size() - 2 would wrap.
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
        std::string body = line.substr(1, line.size() - 2);
        std::string key;
        for (size_t i = 0; i < body.size(); ++i) {
            // Just \" and \n are unescaped; a backslash before anything else is kept as it stands.
            if (body[i] == '\\' && i + 1 < body.size() &&
                (body[i + 1] == '"' || body[i + 1] == 'n')) {
                key += body[i + 1] == 'n' ? '\n' : '"';
                ++i;
            } else {
                key += body[i];
            }
        }
        // Numbers follow the order of the lines: "Name", a remark, then "Phone" give 0 and 1. A
        // key listed twice keeps its later number.
        order[key] = number++;
    }
    return order;
}

std::optional<MyTranslationHelper::Table> MyTranslationHelper::readTable(
    const std::string& language) const {
    // Uses resourcesPath_ without locking, so mutex_ must be held, as it is in platformText().
    return readTableAt(resourcesPath_, language);
}

std::optional<MyTranslationHelper::Table> MyTranslationHelper::readTableAt(const std::string& resources,
                                                                         const std::string& language) {
    // The language becomes a folder name in the path, so an empty one, one with a slash and ".."
    // are treated like a missing table.
    if (language.empty() || language.find('/') != std::string::npos || language == "..") {
        return std::nullopt;
    }
    std::string path = resources + "/strings/" + language + "/" + kTableName + ".json";
    noteFileRead();
    std::string bytes;
    if (foundation_read_file(path, bytes) != kPlatformOk) return std::nullopt;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors);
    } catch (const std::exception&) {
        parsed = false;  // jsoncpp throws for nesting beyond its depth limit
    }
    // A damaged table is logged and then handled like a missing one, so the caller falls back to
    // other texts.
    if (!parsed || !root.isObject()) {
        util_log_native("string table unreadable: " + path);
        return std::nullopt;
    }
    Table table;
    for (const std::string& key : root.getMemberNames()) {
        // Entries that are no text are left out, and their keys then fall back as missing ones do.
        if (root[key].isString()) table[key] = root[key].asString();
    }
    return table;
}

std::string MyTranslationHelper::tableLanguageAt(const std::string& resources,
                                                 const std::vector<std::string>& preferred) {
    std::vector<std::string> candidates = preferred;
    candidates.push_back("en");
    // A preferred language is tried with its whole fallback chain before the next one gets its
    // turn, and English comes last. The folder alone decides; whether its table can be read shows
    // later. An empty result means no folder was found, and readTableAt() refuses it.
    for (const std::string& language : candidates) {
        for (const std::string& tag : ProcessLocale::fallbackChain(language)) {
            if (util_dir_exists(resources + "/strings/" + tag)) return tag;
        }
    }
    return std::string();
}

// Needs mutex_ held: although const, it renews languageCache_ when the preferred languages have
// changed.
std::string MyTranslationHelper::currentTableLanguage() const {
    std::vector<std::string> preferred = CommonUtilObject::preferredLanguages();
    if (languageCache_ && languageCache_->first == preferred) return languageCache_->second;
    std::string chosen = tableLanguageAt(resourcesPath_, preferred);
    languageCache_ = std::make_pair(preferred, chosen);
    return chosen;
}

// Needs mutex_ held. The first use of a language reads its file under that lock unless
// loadTables() ran before; after that even a missing table is remembered. A text found is given as
// it is, even when empty, and an unknown key comes back itself.
std::string MyTranslationHelper::platformText(const std::string& key) {
    std::string language = currentTableLanguage();
    auto found = tables_.find(language);
    if (found == tables_.end()) found = tables_.emplace(language, readTable(language)).first;
    if (found->second) {
        auto text = found->second->find(key);
        if (text != found->second->end()) return text->second;
    }
    return key;
}

std::string MyTranslationHelper::localizedStringForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An overlay text equal to its key counts as no translation, because writeSheet() writes the
    // key where a translation is missing. Such texts and empty ones give way to the built-in
    // table.
    if (enable_ && transalitonDictionary_) {
        auto found = transalitonDictionary_->find(key);
        if (found != transalitonDictionary_->end() && !found->second.empty() &&
            found->second != key) {
            return found->second;
        }
    }
    return platformText(key);
}

// Goes past the overlay and reads the language's file on each call; translationTexts() is the
// cheaper way for many keys.
std::string MyTranslationHelper::localizedStringForKey(const std::string& key,
                                                       const std::string& language) {
    // The table's file is read before the lock, so look-ups meanwhile do not wait for it.
    const std::optional<Table> table = readTableAt(resourcesPath(), language);
    std::lock_guard<std::mutex> lock(mutex_);
    return tableTextLocked(key, table);
}

// An empty text counts as missing here, and the current language's table is asked next, so the
// result may be in another language than the table given.
std::string MyTranslationHelper::tableTextLocked(const std::string& key, const std::optional<Table>& table) {
    if (table) {
        auto found = table->find(key);
        if (found != table->end() && !found->second.empty()) return found->second;
    }
    return platformText(key);
}

std::string MyTranslationHelper::localizedFormat(const std::string& key,
                                                 const std::vector<FormatArg>& args) {
    return SafeFormatter::formatWithFallback(localizedStringForKey(key), key, args);
}

std::string MyTranslationHelper::currentLanguage() const {
    return CommonUtilObject::currentLanguage();
}

std::string MyTranslationHelper::defaultFileName() {
    std::lock_guard<std::mutex> lock(mutex_);
    return defaultFileNameLocked();
}

std::string MyTranslationHelper::defaultFileNameLocked() {
    // Built once and then kept, so a later change of language does not change the name. Bytes
    // other than letters, digits, "-" and "_" become "_": "zh-Hans" gives
    // "localizable-zh-Hans.xls", while "a/b" would give "localizable-a_b.xls" and stays one path
    // component.
    if (defaultFileName_.empty()) {
        std::string language;
        for (char c : CommonUtilObject::currentLanguage()) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
            language += plain ? c : '_';
        }
        defaultFileName_ = "localizable-" + language + ".xls";
    }
    return defaultFileName_;
}

// ---------------------------------------------------------------------------
// Overlay

bool MyTranslationHelper::isParamsOK(const std::string& reference, const std::string& translation) {
    static const char* const kParams[] = {"%d",   "%@",   "%1$@", "%2$@", "%3$@",
                                          "%4$@", "%1$d", "%2$d", "%3$d", "%4$d"};
    // Each listed placeholder found in the reference must occur in the translation too, at
    // whatever place: "%2$d / %1$@" fits "%1$@ of %2$d", but "Files" does not fit "%d files". An
    // empty reference accepts any text.
    for (const char* param : kParams) {
        if (reference.find(param) != std::string::npos &&
            translation.find(param) == std::string::npos) {
            return false;
        }
    }
    return true;
}

int MyTranslationHelper::compareTranslationKey(const std::string& a, const std::string& b) const {
    auto position = [this](const std::string& key) -> int64_t {
        auto found = keyOrderDictionary_.find(key);
        // A key missing from the order gets 0, the same place as the first listed key. Reads
        // keyOrderDictionary_, so mutex_ must be held.
        return found == keyOrderDictionary_.end() ? 0 : found->second;
    };
    int64_t pa = position(a), pb = position(b);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

std::vector<std::string> MyTranslationHelper::sortedKeysLocked(const Table& table) const {
    std::vector<std::string> keys;
    keys.reserve(table.size());
    for (const auto& entry : table) keys.push_back(entry.first);
    // Keys at equal places keep the order in which the table lists them. With A at 0, B at 1 and X
    // unlisted, the keys A, B, X come out as A, X, B.
    std::stable_sort(keys.begin(), keys.end(), [this](const std::string& a, const std::string& b) {
        return compareTranslationKey(a, b) < 0;
    });
    return keys;
}

std::optional<std::vector<std::string>> MyTranslationHelper::getTranslationKeys() {
    loadTables();  // the key order
    const std::optional<Table> english = readTableAt(resourcesPath(), "en");
    // The English table defines which keys exist, so without it there is no list to give, whatever
    // the other languages hold.
    if (!english || english->empty()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    return sortedKeysLocked(*english);
}

std::optional<std::vector<MyTranslationHelper::KeyTexts>> MyTranslationHelper::translationTexts(
    const std::string& language) {
    loadTables();  // the key order and the current table, which a missing text falls back to
    // Both tables are read here, once each and before the lock, rather than
    // once a key under it.
    const std::string resources = resourcesPath();
    const std::optional<Table> english = readTableAt(resources, "en");
    if (!english || english->empty()) return std::nullopt;
    // For English the table just read serves twice. A table missing for another language is no
    // failure: its texts fall back one by one.
    const std::optional<Table> own = language == "en" ? english : readTableAt(resources, language);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<KeyTexts> texts;
    texts.reserve(english->size());
    for (std::string& key : sortedKeysLocked(*english)) {
        std::string text = tableTextLocked(key, own);
        std::string englishText = tableTextLocked(key, english);
        // The key is moved away last, because both look-ups above still need it.
        texts.push_back({std::move(key), std::move(text), std::move(englishText)});
    }
    return texts;
}

// Takes path, resources and language together under one lock, so that the slow file reads can
// follow without it and still belong together.
MyTranslationHelper::SheetRead MyTranslationHelper::sheetReadLocked() {
    return {CommonUtilObject::documentFilePath() + defaultFileNameLocked(), resourcesPath_,
            currentTableLanguage()};
}

bool MyTranslationHelper::prepareOverlaySheetHeld() {
    SheetRead read;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An overlay already in memory wins, since it may hold edits that are not saved yet.
        if (transalitonDictionary_) return true;
        read = sheetReadLocked();
    }
    // The user's own sheet wins over the bundle's texts.
    std::optional<Table> overlay;
    bool fromSheet = false;
    if (util_file_exists(read.sheet)) {
        overlay = readSheetAt(read.sheet, read.resources, read.language);
        fromSheet = overlay.has_value();
        // A sheet that cannot be read is kept beside for the user: the overlay
        // now comes from the bundle, and the next save writes at its path.
        struct stat info {};
        // Only a sheet with content is worth keeping aside; an empty one is left to be overwritten
        // by the next save.
        if (!overlay && stat(read.sheet.c_str(), &info) == 0 && info.st_size > 0) {
            const std::string aside = foundation_keep_aside(read.sheet);
            util_log_native("unreadable " + read.sheet +
                            (aside.empty() ? " could not be kept aside" : " kept as " + aside));
        }
    }
    // With no usable sheet the overlay starts as a copy of the current language's table, or of the
    // English one. If neither can be read there is nothing to edit, and the result is false.
    if (!overlay) overlay = readTableAt(read.resources, read.language);
    if (!overlay) overlay = readTableAt(read.resources, "en");
    if (!overlay) return false;
    installOverlay(std::move(*overlay), fromSheet);
    return true;
}

void MyTranslationHelper::installOverlay(Table overlay, bool fromSheet) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An overlay put in place while the files were read (an import, or the
    // edits it holds) stays.
    if (transalitonDictionary_) return;
    transalitonDictionary_ = std::move(overlay);
    // An overlay read from the sheet equals what is stored, so nothing is unsaved. One built from
    // the bundle leaves the mark alone.
    if (fromSheet) modified_ = false;
}

bool MyTranslationHelper::prepareOverlay() {
    const std::lock_guard<std::mutex> sheet(sheetMutex_);
    return prepareOverlaySheetHeld();
}

// The callers hold sheetMutex_, as the sheet being written is shared state. Rows come in the order
// of `keys`; a key without a translation gets the key itself in that column.
bool MyTranslationHelper::writeSheet(const std::string& path, const std::vector<std::string>& keys,
                                     const Table& english, const Table& translations) {
    // No close is needed on this path: exportExcelBegin() closes what it opened when a header cell
    // fails.
    if (exportExcelBegin(keys.size(), path) != 0) return false;
    for (const std::string& key : keys) {
        auto en = english.find(key);
        auto tr = translations.find(key);
        int rc = exportAnEntry(key, en == english.end() ? std::string() : en->second,
                               tr == translations.end() ? key : tr->second);
        // exportAnEntry() leaves the sheet open on failure, so it is closed here before giving up.
        if (rc != 0) {
            xls_write_close();
            return false;
        }
    }
    // The result of closing counts as well: an error there means the file is not complete.
    return exportExcelEnd() == 0;
}

bool MyTranslationHelper::exportToFile(const std::string& path) {
    loadTables();  // the key order
    const std::lock_guard<std::mutex> sheet(sheetMutex_);
    std::optional<Table> english = readTableAt(resourcesPath(), "en");
    if (!english) return false;
    // Builds the overlay when there is none, so a first export gives the user a full sheet to
    // edit.
    if (!prepareOverlaySheetHeld()) return false;
    std::vector<std::string> keys;
    Table overlay;
    bool wasModified = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Asked again because setTransalitonDictionary() may have removed the overlay since; it
        // does not take sheetMutex_.
        if (!transalitonDictionary_) return false;
        // A copy, so the file can be written without mutex_ while look-ups and edits go on. The
        // keys come from the English table, so an overlay text for another key is not written.
        overlay = *transalitonDictionary_;
        keys = sortedKeysLocked(*english);
        // What is written now is saved; an edit made while it is written marks it again.
        wasModified = modified_;
        modified_ = false;
    }
    if (writeSheet(path, keys, *english, overlay)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    // The edits are still unsaved after a failed write. The mark is only ever set here, not
    // cleared, so one set by an edit in the meantime survives.
    if (wasModified) modified_ = true;
    return false;
}

bool MyTranslationHelper::exportRevisedToFile(const std::string& path) {
    loadTables();  // the key order
    const std::lock_guard<std::mutex> sheet(sheetMutex_);
    std::optional<Table> english = readTableAt(resourcesPath(), "en");
    if (!english) return false;
    std::vector<std::string> keys;
    Table revised;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unlike exportToFile(), this builds no overlay: without one there are no revisions to
        // write. It also leaves modified_ alone, since a partial sheet is no save.
        if (!transalitonDictionary_) return false;
        for (const auto& entry : *english) {
            std::string current = old_trim_blanks(platformText(entry.first));
            auto found = transalitonDictionary_->find(entry.first);
            if (found == transalitonDictionary_->end()) continue;
            std::string user = old_trim_blanks(found->second);
            // Both texts are trimmed first, so a difference in outer blanks alone is no revision.
            // With no revision at all, a sheet holding just the header row is written.
            if (!user.empty() && user != current) revised[entry.first] = user;
        }
        keys = sortedKeysLocked(revised);
    }
    return writeSheet(path, keys, *english, revised);
}

bool MyTranslationHelper::importFromFile(const std::string& path) {
    const std::lock_guard<std::mutex> sheet(sheetMutex_);
    SheetRead read;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The default name carries the language, so a sheet named for another language is refused
        // before it is read.
        if (util_file_name(path) != defaultFileNameLocked()) return false;
        read = sheetReadLocked();
    }
    std::optional<Table> overlay = readSheetAt(path, read.resources, read.language);
    if (!overlay) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an overlay already in memory, unlike installOverlay(): unsaved edits give way to
    // the imported sheet. A sheet that cannot be read has returned before this and leaves them in
    // place.
    transalitonDictionary_ = std::move(overlay);
    modified_ = false;
    return true;
}

bool MyTranslationHelper::applySetting(bool reviseTranslation) {
    const std::lock_guard<std::mutex> sheet(sheetMutex_);
    SheetRead read;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the sheet is read and kept even if that fails; look-ups then find no overlay
        // and show the built-in texts.
        enable_ = reviseTranslation;
        if (!reviseTranslation || transalitonDictionary_) return true;
        read = sheetReadLocked();
    }
    // Having no sheet yet is normal and no failure. Unlike prepareOverlay(), this does not build
    // an overlay from the bundle.
    if (!util_file_exists(read.sheet)) return true;
    std::optional<Table> overlay = readSheetAt(read.sheet, read.resources, read.language);
    if (!overlay) {
        // The built-in texts show; the sheet stays as it is, for the user.
        util_log_native("unreadable " + read.sheet);
        return false;
    }
    installOverlay(std::move(*overlay), true);
    return true;
}

std::optional<MyTranslationHelper::Table> MyTranslationHelper::readSheetAt(
    const std::string& path, const std::string& resources, const std::string& language) {
    std::optional<Table> current = readTableAt(resources, language);
    std::optional<Table> english = readTableAt(resources, "en");
    // The overlay starts as the current table and the sheet's rows replace single texts, so a key
    // missing from the sheet keeps its built-in text. The caller must hold sheetMutex_, as the
    // open sheet is shared state.
    Table result = current ? *current : Table();

    int firstRow = 0, rowEnd = 0;
    noteFileRead();
    if (xls_read_open(path.c_str(), &firstRow, &rowEnd) != 0) {
        xls_read_close();
        return std::nullopt;
    }
    // The range reported by the file is cut to the rows the format can have.
    firstRow = std::max(firstRow, 0);
    rowEnd = std::min(rowEnd, XLS_MAX_ROWS);
    int keyColumn = -1, translationColumn = -1;
    int row = firstRow;
    std::vector<char> value(kCellValueSize, 0);
    // The header row: the first row whose first cell holds a text.
    for (; row < rowEnd; ++row) {
        int firstColumn = 0, columnEnd = 0;
        if (xls_read_seek_row(row, &firstColumn, &columnEnd) != 1) continue;
        std::string first;
        // Rows above the header whose first cell is blank are passed over. The first row with a
        // text there is taken as the header, whatever it says.
        if (!readCell(row, 0, value, first) || old_trim_whitespace(first).empty()) continue;
        columnEnd = std::min(columnEnd, XLS_MAX_COLUMNS);
        for (int column = 0; column < columnEnd; ++column) {
            std::string header;
            readCell(row, column, value, header);
            // Spaces are removed and case is ignored, so " trans lation" is found as well. If a
            // heading occurs twice, its first column is used.
            header.erase(std::remove(header.begin(), header.end(), ' '), header.end());
            header = old_trim_whitespace(header);
            if (util_equals_ignore_case(header, "Key") && keyColumn < 0) keyColumn = column;
            if (util_equals_ignore_case(header, "Translation") && translationColumn < 0) {
                translationColumn = column;
            }
        }
        // The break skips the loop's own step, so the row is advanced by hand; otherwise the
        // header would be read as an entry.
        ++row;
        break;
    }
    // Without both headings the sheet cannot be understood, and the caller gets nothing rather
    // than the bare table.
    if (keyColumn < 0 || translationColumn < 0) {
        xls_read_close();
        return std::nullopt;
    }
    for (; row < rowEnd; ++row) {
        int firstColumn = 0, columnEnd = 0;
        if (xls_read_seek_row(row, &firstColumn, &columnEnd) != 1) continue;
        std::string key, translation;
        // A row without a key or a translation changes nothing. Clearing a cell in the sheet
        // therefore brings back the built-in text.
        if (!readCell(row, keyColumn, value, key) || key.empty()) continue;
        readCell(row, translationColumn, value, translation);
        if (translation.empty()) continue;
        // Placeholders are checked against the text so far in the overlay, or the English one when
        // that is missing or empty. If a key occurs in two rows, the second is checked against the
        // first one's text and then replaces it.
        auto known = result.find(key);
        std::string reference = known != result.end() ? known->second : std::string();
        if (reference.empty() && english) {
            auto en = english->find(key);
            if (en != english->end()) reference = en->second;
        }
        if (known != result.end() && translation == known->second) continue;
        // For the reference "%d files", "%d Dateien" is taken, while "Dateien" is logged and
        // dropped; the other rows still count.
        if (isParamsOK(reference, translation)) {
            result[key] = translation;
        } else {
            util_log_native("Invalid translation " + translation + " for " + key);
        }
    }
    xls_read_close();
    return result;
}

bool MyTranslationHelper::isRevised() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An overlay that is switched off does not show, so it does not count as a revision.
    if (!transalitonDictionary_ || !enable_) return false;
    for (const auto& entry : *transalitonDictionary_) {
        std::string user = old_trim_blanks(entry.second);
        // The same trimmed comparison as in exportRevisedToFile(), but over all overlay keys; the
        // first difference is enough.
        if (!user.empty() && user != old_trim_blanks(platformText(entry.first))) return true;
    }
    return false;
}

bool MyTranslationHelper::isModified() const {
    return modified();
}

bool MyTranslationHelper::updateTranslation(const std::string& text, const std::string& key) {
    if (text.empty()) return false;
    // Takes mutex_ itself, so it must come before the lock below. The reference is the text shown
    // now, which may be an earlier edit.
    std::string reference = localizedStringForKey(key);
    if (!isParamsOK(reference, text)) return false;
    // An edit is only reported as stored when there is an overlay to hold it;
    // one is built first when absent (as prepareOverlay(): files read here).
    if (!hasOverlay() && !prepareOverlay()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The overlay may have been removed between its preparation and this lock; the edit is then
    // reported as not stored.
    if (!transalitonDictionary_) return false;
    (*transalitonDictionary_)[key] = text;
    modified_ = true;
    return true;
}

// ---------------------------------------------------------------------------
// Sheet writing

int32_t MyTranslationHelper::exportExcelBegin(size_t entryCount, const std::string& path) {
    columnHeaders_ = {"Key", "English", "Translation"};
    rowNo_ = 0;
    colNum_ = static_cast<int>(columnHeaders_.size());
    // The header takes a row of its own, so at most XLS_MAX_ROWS - 1 entries fit. The test runs
    // before the cast to int, which a larger count could overflow.
    if (entryCount + 1 > static_cast<size_t>(XLS_MAX_ROWS)) return XLS_W_ERR_HEADER;
    // Three entries need 4 rows, and the writer is told the size when it opens.
    rowNum_ = static_cast<int>(entryCount) + 1;
    int rc = xls_write_open(path.c_str(), rowNum_, colNum_);
    if (rc != 0) return rc;
    for (int column = 0; column < colNum_; ++column) {
        rc = old_xls_write_text(colNum_, column, columnHeaders_[static_cast<size_t>(column)]);
        if (rc != 0) {
            xls_write_close();
            return rc;
        }
    }
    // Row 0 is the header, so entries count from 1.
    rowNo_ = 1;
    return 0;
}

int32_t MyTranslationHelper::exportAnEntry(const std::string& key, const std::string& englishText,
                                           const std::string& translation) {
    // The order must match columnHeaders_, and the 3 below must match their number. On failure the
    // sheet stays open for the caller to close.
    const std::string* cells[] = {&key, &englishText, &translation};
    for (int column = 0; column < 3; ++column) {
        int rc = old_xls_write_text(colNum_, column, *cells[column]);
        if (rc != 0) return rc;
    }
    ++rowNo_;
    return 0;
}

int32_t MyTranslationHelper::exportExcelEnd() {
    return xls_write_close();
}

// ---------------------------------------------------------------------------
// Accessors

bool MyTranslationHelper::enable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enable_;
}
void MyTranslationHelper::setEnable(bool enable) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Switches the overlay without reading a sheet; applySetting() does both.
    enable_ = enable;
}
bool MyTranslationHelper::modified() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return modified_;
}
void MyTranslationHelper::setModified(bool modified) {
    std::lock_guard<std::mutex> lock(mutex_);
    modified_ = modified;
}
bool MyTranslationHelper::hasOverlay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transalitonDictionary_.has_value();
}
MyTranslationHelper::Table MyTranslationHelper::transalitonDictionary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Gives a copy, so a caller can go through it without the lock. No overlay and an empty one
    // look the same here; hasOverlay() tells them apart.
    return transalitonDictionary_ ? *transalitonDictionary_ : Table();
}
void MyTranslationHelper::setTransalitonDictionary(std::optional<Table> overlay) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty optional removes the overlay, and the next prepareOverlay() builds it again from
    // the files. modified_ does not change, so a caller sets it separately if needed.
    transalitonDictionary_ = std::move(overlay);
}
std::map<std::string, int64_t> MyTranslationHelper::keyOrderDictionary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyOrderDictionary_;
}
