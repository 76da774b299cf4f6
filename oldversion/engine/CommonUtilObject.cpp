/*
 * Gives the engine its folder paths, device and language facts, day-precise date handling, text
 * ordering, file searches and image scaling, as static helpers. The recursive file searches all
 * run through walkFolder, which hands each folder's names to a callback until one says stop. Dates
 * travel as UTC seconds; gmtDate, gmtDay and compareDate work by GMT day, while dateFromString
 * yields noon so that both forms fall on the same day. The language, region and sort-order
 * settings are process-wide values guarded by a mutex or an atomic, and the current language
 * steers date parsing, section letters and country names.
 */
#include "oldversion/engine/CommonUtilObject.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/QXCUtil.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/LocaleNames.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/foundation/ProcessLocale.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/BoundedMemo.h"
#include "platform/native/phone_native.h"

namespace {

// Held while the override is replaced or copied out, so a reader never sees a half-replaced list.
std::mutex gLanguagesMutex;
// Without a value the process's own list is used. An engaged but empty list still counts as an
// override, and currentLanguage then answers "en".
std::optional<std::vector<std::string>> gLanguagesOverride;
std::atomic<bool> gSortByFamilyName{false};
std::mutex gRegionMutex;
// Stored in upper case already; setDeviceRegionCode converts it before it gets here.
std::optional<std::string> gRegionOverride;

// Callers append names directly to the result, so the slash must be there. An empty path becomes
// "/", the root folder.
std::string withSlash(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path;
    return path + "/";
}

std::string trimmed(const std::string& text) {
    return old_trim_whitespace(text);
}

// std::string::compare promises only the sign of its result, so it is narrowed to -1, 0 or 1 here.
int commonSign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Names of the entries of a folder (no "." and ".."), in listing order.
bool listFolder(const std::string& folder, std::vector<std::string>& names) {
    // Cleared before opening, so a folder that can't be opened leaves an empty list rather than
    // old names.
    names.clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (struct dirent* entry = readdir(dir)) {
        // Copied at once, because the next readdir call may overwrite the entry.
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
    }
    closedir(dir);
    return true;
}

// Also false when lstat fails, for example when the entry was removed after the listing; the walk
// then passes it by.
bool isRealFolder(const std::string& path) {
    struct stat info {};
    // Links are not followed: a link to a parent folder would make the walk endless.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The name must come in lower case; the extensions are lowered here. The dot is part of the
// suffix, so "jpg" matches "a.jpg" but not "ajpg". "*" matches any name, even one without a dot.
bool hasExtension(const std::string& lowerName, const std::vector<std::string>& extensions) {
    for (const std::string& extension : extensions) {
        if (extension == "*") return true;
        std::string suffix = "." + util_to_lower(extension);
        if (lowerName.size() >= suffix.size() &&
            lowerName.compare(lowerName.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

// A bare count that orders no other data, so relaxed atomic operations are enough.
std::atomic<int64_t> foldersListed{0};

// Walks the folders below `folder` (see CommonUtilObject::walkFolders).
bool walkFolder(const std::string& folder, int depth, const CommonUtilObject::FolderVisit& visit) {
    // The root is depth 0, so folders at depth 32 are still listed. False means "not stopped": the
    // walk goes on with the remaining siblings.
    if (depth > CommonUtilObject::kMaxFolderDepth) return false;
    std::vector<std::string> names;
    // An unreadable folder is treated as one without a match, so it doesn't end the whole walk.
    if (!CommonUtilObject::namesInFolder(folder, names)) return false;
    // The folder's own names are shown before any sub-folder is entered, so a match here wins over
    // deeper ones.
    if (visit(folder, names)) return true;
    for (const std::string& name : names) {
        // `folder` ends in "/", which makes plain concatenation a valid path; the recursive call
        // keeps that up by adding the slash itself.
        if (!isRealFolder(folder + name)) continue;
        if (walkFolder(folder + name + "/", depth + 1, visit)) return true;
    }
    return false;
}

// Depth-first search; returns the folder holding the match and the entry's name.
template <typename Match>
bool searchFolder(const std::string& folder, const Match& match, std::string& holder,
                  std::string& entryName) {
    // Sub-folder names are among the names tested, so a folder can be the match as well as a file.
    // The first hit in listing order wins, and the two outputs are written only then.
    return walkFolder(folder, 0, [&](const std::string& at, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            if (match(name)) {
                holder = at;
                entryName = name;
                return true;
            }
        }
        return false;
    });
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool isLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int64_t year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must be 1 to 12, as it indexes the table; parseDatePattern checks this before
    // calling.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads 'min'..'max' decimal digits at text[pos]; advances pos.
bool readNumber(const std::string& text, size_t& pos, size_t minDigits, size_t maxDigits,
                int64_t& value) {
    // Reading stops at maxDigits and leaves the rest for the next part, which is how "20240305"
    // splits into 2024, 03 and 05. On failure pos and value may already have changed, so the
    // caller must drop the attempt.
    size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return pos - start >= minDigits;
}

bool readLiteral(const std::string& text, size_t& pos, const std::string& literal) {
    // pos never exceeds the text's length, which compare requires. At the end of the text nothing
    // is left to match, and a literal fails.
    if (text.compare(pos, literal.size(), literal) != 0) return false;
    pos += literal.size();
    return true;
}

// Parses "<date part> 12:00:00 +0000" for one of the fixed patterns.
// Pattern letters: Y year, M month, D day; other characters are literals.
bool parseDatePattern(const std::string& text, const std::vector<std::string>& parts, int64_t& year,
                      int64_t& month, int64_t& day) {
    size_t pos = 0;
    // -1 lies outside the ranges checked below, so a field that no part fills makes the pattern
    // fail.
    year = month = day = -1;
    for (const std::string& part : parts) {
        bool ok = true;
        if (part == "yyyy") {
            ok = readNumber(text, pos, 4, 4, year);
        } else if (part == "yyyy*") {
            ok = readNumber(text, pos, 1, 4, year);
        } else if (part == "MM") {
            ok = readNumber(text, pos, 2, 2, month);
        } else if (part == "M") {
            ok = readNumber(text, pos, 1, 2, month);
        } else if (part == "dd") {
            ok = readNumber(text, pos, 2, 2, day);
        } else if (part == "d") {
            ok = readNumber(text, pos, 1, 2, day);
        } else {
            ok = readLiteral(text, pos, part);
        }
        if (!ok) return false;
    }
    // The pattern must use up the whole text: "2024-03-05x" is refused.
    if (pos != text.size()) return false;
    // The month is checked before daysInMonth uses it as an index.
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    return day <= daysInMonth(year, static_cast<int>(month));
}

const IndexedCollation& pinyinCollation() {
    // Built on first use and then shared; C++ makes the initialisation of a local static
    // thread-safe.
    static const IndexedCollation collation("zh");
    return collation;
}

}  // namespace

// ---------------------------------------------------------------------------
// Folders

std::string CommonUtilObject::temporaryFilePath() {
    return withSlash(AppHome::current().tmpPath());
}

std::string CommonUtilObject::documentFilePath() {
    return withSlash(AppHome::current().documentsPath());
}

std::string CommonUtilObject::libraryFilePath() {
    return withSlash(AppHome::current().libraryPath());
}

// ---------------------------------------------------------------------------
// Device and application

std::string CommonUtilObject::appName() {
    return "QX Contacts";
}

std::string CommonUtilObject::deviceNameForModel(const std::string& model) {
    if (model == "iPod touch") return "iPod";
    if (model == "iPad") return "iPad";
    return "iPhone";
}

std::string CommonUtilObject::deviceName() {
    // An empty model matches neither name in deviceNameForModel, so the answer is "iPhone".
    return deviceNameForModel(std::string());
}

std::string CommonUtilObject::localIPAddress() {
    std::string name = UserDefaults::standard().stringForKey(kWifiInterfaceKey);
    // A stored empty name counts as unset.
    if (name.empty()) name = kDefaultWifiInterface;
    return NetworkInterfaces::preferredIPv4Address(name);
}

void CommonUtilObject::setPreferredLanguages(std::optional<std::vector<std::string>> languages) {
    std::lock_guard<std::mutex> lock(gLanguagesMutex);
    gLanguagesOverride = std::move(languages);
}

std::vector<std::string> CommonUtilObject::preferredLanguages() {
    {
        std::lock_guard<std::mutex> lock(gLanguagesMutex);
        // The copy is made under the lock. The inner scope then releases it, so the process locale
        // is asked without holding the mutex.
        if (gLanguagesOverride) return *gLanguagesOverride;
    }
    return ProcessLocale::preferredLanguages();
}

std::string CommonUtilObject::currentLanguage() {
    std::vector<std::string> languages = preferredLanguages();
    // An empty first entry is handled like an empty list, so callers always get a non-empty
    // language.
    if (languages.empty() || languages.front().empty()) return "en";
    return languages.front();
}

bool CommonUtilObject::sortOrderByFamilyName() {
    return gSortByFamilyName.load();
}
void CommonUtilObject::setSortOrderByFamilyName(bool byFamilyName) {
    gSortByFamilyName.store(byFamilyName);
}

std::string CommonUtilObject::deviceRegionCode() {
    {
        std::lock_guard<std::mutex> lock(gRegionMutex);
        if (gRegionOverride) return *gRegionOverride;
    }
    // Asked once per process: a later change of the locale isn't seen here, though an override
    // still takes precedence because it is tested first.
    static const std::string region = util_device_region_native();
    return region;
}

void CommonUtilObject::setDeviceRegionCode(std::optional<std::string> region) {
    std::lock_guard<std::mutex> lock(gRegionMutex);
    if (region) {
        // The cast matters: toupper is undefined for negative values, which a plain char may hold.
        for (char& c : *region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    gRegionOverride = std::move(region);
}

// This and the three checks after it are constants, so a branch that depends on one of them is
// never taken.
bool CommonUtilObject::belowOS4() {
    return false;
}
bool CommonUtilObject::belowOS5() {
    return false;
}
bool CommonUtilObject::belowOS6() {
    return false;
}
bool CommonUtilObject::belowOS7() {
    return false;
}

std::string CommonUtilObject::currentDate() {
    return yyyymmddOfDate(static_cast<int64_t>(std::time(nullptr)));
}

std::string CommonUtilObject::yyyymmddOfDate(const OldDate& date) {
    if (!date) return std::string();
    time_t seconds = static_cast<time_t>(*date);
    struct tm local {};
    // The reentrant form fills our own struct, so threads don't share a buffer. It fails when the
    // year doesn't fit, and the text is then empty.
    if (localtime_r(&seconds, &local) == nullptr) return std::string();
    char buffer[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return buffer;
}

OldDate CommonUtilObject::gmtDate(int32_t year, int32_t month, int32_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    // The range check above lets every month have 31 days. Converting to a day number and back
    // finds the days a month doesn't have, because they don't come back as the same date.
    int64_t days = util_days_from_civil(year, month, day);
    int64_t y = 0, m = 0, d = 0;
    util_civil_from_days(days, y, m, d);
    if (y != year || m != month || d != day) return std::nullopt;  // 30 February
    return days * 86400;
}

bool CommonUtilObject::gmtDay(const OldDate& date, int32_t& year, int32_t& month, int32_t& day) {
    if (!date) return false;
    int64_t seconds = *date;
    // Rounds down instead of towards zero, so moments before 1970 fall on the right day: -1 gives
    // quotient 0 and remainder -1, thus day -1, 31 December 1969. Exactly -86400 has no remainder
    // and stays day -1.
    int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    int64_t y = 0, m = 0, d = 0;
    util_civil_from_days(days, y, m, d);
    year = static_cast<int32_t>(y);
    month = static_cast<int32_t>(m);
    day = static_cast<int32_t>(d);
    return true;
}

std::string CommonUtilObject::yyyymmddOfGmtDate(const OldDate& date) {
    int32_t y = 0, m = 0, d = 0;
    if (!gmtDay(date, y, m, d)) return std::string();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", y, m, d);
    return buffer;
}

std::string CommonUtilObject::isoDayOfGmtDate(const OldDate& date) {
    int32_t y = 0, m = 0, d = 0;
    if (!gmtDay(date, y, m, d)) return std::string();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
    return buffer;
}

// ---------------------------------------------------------------------------
// Texts and comparisons

std::string CommonUtilObject::colNameInExcel(int64_t column) {
    // Bijective base 26: A..Z, AA..ZZ, AAA.. (702 is "AAA").
    if (column < 0) return std::string();
    std::string letters;
    // Shifts the zero-based column to a one-based number, since this numbering has no zero digit.
    int64_t n = column + 1;
    while (n > 0) {
        // The last letter comes out first, so each is put in front. Column 27: n is 28, the rest 1
        // gives "B", n becomes 1, the rest 0 gives "A", and the result is "AB".
        int64_t rest = (n - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + rest));
        n = (n - 1) / 26;
    }
    return letters;
}

// Empty or blank text gives true, because the loop finds nothing to reject; a caller that needs a
// number must test for that itself. A sign or a decimal point gives false.
bool CommonUtilObject::digitString(const std::string& text) {
    for (char c : trimmed(text)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

int CommonUtilObject::compareString(const std::string& a, const std::string& b) {
    // Emptiness is judged before trimming: an empty text sorts before any other, even a blank one,
    // and two empty texts are equal.
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    return commonSign(trimmed(a).compare(trimmed(b)));
}

int CommonUtilObject::caseInsensitiveCompareString(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    // Both sides are trimmed and lowered before the comparison, so only differences beyond case
    // and outer spaces decide.
    return commonSign(util_to_lower(trimmed(a)).compare(util_to_lower(trimmed(b))));
}

int CommonUtilObject::compareDate(const OldDate& a, const OldDate& b) {
    // An absent date sorts before any present one, and two absent dates are equal.
    if (!a || !b) return !a == !b ? 0 : (!a ? -1 : 1);
    // The time of day drops out, so a day held at 00:00 equals the same day at noon from
    // dateFromString. With four-digit years, text order is also date order.
    return commonSign(yyyymmddOfGmtDate(a).compare(yyyymmddOfGmtDate(b)));
}

std::string CommonUtilObject::initialLetter(const std::string& text) {
    if (text.empty()) return "#";
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) {
        // An ASCII character is its own section: "b" gives "B", and a digit stays that digit.
        return std::string(1, static_cast<char>(std::toupper(first)));
    }
    // The first UTF-16 unit: a three-byte UTF-8 character is one unit of the BMP.
    size_t length = first >= 0xF0 ? 4 : (first >= 0xE0 ? 3 : 2);
    // Only three-byte characters under the zh-Hans language go on to the pinyin table. The size
    // test keeps out a character cut off at the end of the text.
    if (length != 3 || text.size() < 3 || !util_equals_ignore_case(currentLanguage(), "zh-Hans")) {
        return "#";
    }
    std::string character = text.substr(0, 3);
    // Each row holds the first character of its letter's section, and the next row's character
    // ends that section. The rows must therefore stay in pinyin order. I, U and V have no row, as
    // no pinyin syllable begins with them.
    static const struct {
        const char* letter;
        const char* from;
    } kRows[] = {{"A", "啊"}, {"B", "芭"}, {"C", "擦"}, {"D", "搭"}, {"E", "蛾"}, {"F", "发"},
                 {"G", "噶"}, {"H", "哈"}, {"J", "击"}, {"K", "喀"}, {"L", "垃"}, {"M", "妈"},
                 {"N", "拿"}, {"O", "哦"}, {"P", "啪"}, {"Q", "期"}, {"R", "然"}, {"S", "撒"},
                 {"T", "塌"}, {"W", "挖"}, {"X", "昔"}, {"Y", "压"}, {"Z", "匝"}};
    static const char* kLast = "座";
    const IndexedCollation& collation = pinyinCollation();
    const size_t rows = sizeof kRows / sizeof kRows[0];
    for (size_t i = 0; i < rows; ++i) {
        // A character that sorts before the first row fails this test in every row and ends up
        // under "#".
        if (collation.compare(character, kRows[i].from) < 0) continue;
        bool last = i + 1 == rows;
        int upper = collation.compare(character, last ? kLast : kRows[i + 1].from);
        // Sections exclude their upper bound, since it opens the next one. The last has no
        // successor, so it ends at kLast and includes it; anything beyond gives "#".
        if (upper < 0 || (last && upper == 0)) return kRows[i].letter;
    }
    return "#";
}

std::string CommonUtilObject::countryCodeFromName(const std::string& countryName) {
    // Answered before the lookup, so this English name works whatever the current language is.
    if (util_equals_ignore_case(countryName, "United States of America")) return "us";
    if (trimmed(countryName).empty()) return std::string();
    std::string locale = currentLanguage();
    // Compares against the display names in the current language, so a name written in another
    // language is generally not found. The first matching code wins.
    for (const std::string& code : LocaleNames::isoCountryCodes()) {
        std::string name = LocaleNames::countryDisplayName(code, locale);
        if (!name.empty() && util_equals_ignore_case(name, countryName)) {
            return util_to_lower(code);
        }
    }
    return std::string();
}

std::string CommonUtilObject::getFormattedPhoneNumber(const std::string& number) {
    std::string formatted = util_format_phone_number_native(number, deviceRegionCode());
    // An empty result from the formatter falls back to the number as it was given.
    return formatted.empty() ? number : formatted;
}

std::string CommonUtilObject::storage2String(uint64_t sizeInKB) {
    char buffer[64];
    // The input is already in KB: 1023 gives "1023 KB", 1536 gives "1.50 MB" and 1048576 gives
    // "1.00 GB".
    if (sizeInKB <= 1023) {
        std::snprintf(buffer, sizeof buffer, "%llu KB", static_cast<unsigned long long>(sizeInKB));
    } else if (sizeInKB < 1048576) {
        std::snprintf(buffer, sizeof buffer, "%.2lf MB", static_cast<double>(sizeInKB) / 1024.0);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2lf GB", static_cast<double>(sizeInKB) / 1048576.0);
    }
    return buffer;
}

namespace {

// A date text in the locale's styles, then in the fixed patterns.
OldDate parseDateText(const std::string& text, const std::string& locale);

}  // namespace

OldDate CommonUtilObject::dateFromString(const std::string& text) {
    // An import reads a date cell per contact, and the same dates come back
    // (birthdays share their days): each text is parsed once per locale and
    // thread. The texts come from files, so the dates kept are bounded.
    thread_local BoundedMemo<OldDate, 8192> parsed;
    const std::string locale = currentLanguage();
    // The locale belongs in the key because the same text can name different days: 03/04/2024 is
    // in March or April depending on the language. The NUL keeps the two parts from running
    // together.
    std::string key = locale;
    key += '\0';
    key += text;
    return parsed.get(std::move(key), [&] { return parseDateText(text, locale); });
}

namespace {

OldDate parseDateText(const std::string& text, const std::string& locale) {
    std::string candidate;
    // Tries the locale's three styles in turn; the first that yields a year from 1 to 9999 wins.
    for (int style = 0; style < 3 && candidate.empty(); ++style) {
        int year = 0, month = 0, day = 0;
        if (LocaleNames::parseDateStyle(trimmed(text), locale, style, year, month, day) &&
            year >= 1 && year <= 9999) {
            char buffer[64];
            // Written as month/day/year, the first fixed pattern below, so a locale's result
            // passes through the same checks as other texts: 5 March 2024 becomes "03/05/2024".
            std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d 12:00:00 +0000", month, day, year);
            candidate = buffer;
        }
    }
    if (candidate.empty()) {
        std::string body = trimmed(text);
        if (body.empty()) return std::nullopt;
        // The same ending is added here, so both routes reach the pattern step in one form.
        candidate = body + " 12:00:00 +0000";
    }
    // Tried in order, and the first full match wins. "05-03-2024" fails the second pattern, which
    // reads year 05, month 03 and day 20 and has "24" left over; the fourth then reads it as 5
    // March 2024.
    static const std::vector<std::vector<std::string>> kPatterns = {
        {"MM", "/", "dd", "/", "yyyy*"},
        {"yyyy*", "-", "MM", "-", "dd"},
        {"yyyy", "MM", "dd"},
        {"dd", "-", "MM", "-", "yyyy*"},
        {"dd", ".", "MM", ".", "yyyy*"},
        {"yyyy*", "年", "M", "月", "d", "日"}};
    const std::string suffix = " 12:00:00 +0000";
    if (candidate.size() <= suffix.size() ||
        candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    std::string body = candidate.substr(0, candidate.size() - suffix.size());
    for (const auto& pattern : kPatterns) {
        int64_t year = 0, month = 0, day = 0;
        // Two-digit day and month fields also take one digit, as the platform's parser does.
        std::vector<std::string> relaxed = pattern;
        for (std::string& part : relaxed) {
            // The three-part pattern is the one without separators. There the fixed widths alone
            // divide the fields, so it stays strict, while "2024-3-5" is accepted by the second
            // pattern.
            if (part == "MM" && pattern.size() != 3) part = "M";
            if (part == "dd" && pattern.size() != 3) part = "d";
        }
        if (parseDatePattern(body, relaxed, year, month, day)) {
            // Noon is 43200 seconds into the day: 2 January 1970 gives 86400 + 43200 = 129600.
            return util_days_from_civil(year, month, day) * 86400 + 12 * 3600;
        }
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Files

uint64_t CommonUtilObject::sizeOfFilePath(const std::string& path) {
    // A file that can't be opened gives 0, the same as an empty one, so 0 doesn't prove that the
    // file exists.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return 0;
    uint64_t size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        // The offset at the end of the file is its size. ftell gives -1 on failure, which leaves
        // the size at 0.
        long end = std::ftell(file);
        if (end > 0) size = static_cast<uint64_t>(end);
    }
    std::fclose(file);
    return size;
}

bool CommonUtilObject::fileObjectInFolder(const std::string& folder, const std::string& name,
                                          fileObject& file) {
    struct stat info {};
    // stat follows links, unlike the folder walk, so a link to a regular file is accepted and
    // shows the target's size and time.
    if (stat((folder + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    file.fileName = name;
    file.modified = static_cast<int64_t>(info.st_mtime);
    file.fileSize = static_cast<uint64_t>(info.st_size);
    return true;
}

std::vector<fileObject> CommonUtilObject::filesInSharingFolder(const std::string& extensions,
                                                               const std::string& sortType) {
    std::vector<fileObject> files;
    std::vector<std::string> wanted;
    util_split(extensions, ',', wanted);
    std::string folder = documentFilePath();
    std::vector<std::string> names;
    if (!listFolder(folder, names)) return files;
    for (const std::string& name : names) {
        bool taken = false;
        for (const std::string& extension : wanted) {
            std::string suffix = "." + extension;
            // Case counts here, unlike in the recursive searches: "csv" doesn't take "A.CSV".
            // Empty extensions are skipped, so an empty list selects nothing.
            if (!extension.empty() && name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                taken = true;
                break;
            }
        }
        if (!taken) continue;
        fileObject file;
        // A folder named like a wanted file, or an entry that vanished after the listing, is
        // dropped here.
        if (fileObjectInFolder(folder, name, file)) files.push_back(file);
    }
    // Any sort type other than "fileName" sorts by modification time.
    bool byName = util_equals_ignore_case(sortType, "fileName");
    // Files that compare equal keep their listing order.
    std::stable_sort(files.begin(), files.end(),
                     [byName](const fileObject& a, const fileObject& b) {
                         return (byName ? a.compareFileName(b) : a.compareModified(b)) < 0;
                     });
    return files;
}

bool CommonUtilObject::fileExistInSharingFolder(const std::string& extension) {
    // Only emptiness matters, so the sort type passed has no effect on the answer.
    return !filesInSharingFolder(extension, "modified").empty();
}

std::string CommonUtilObject::unusedFileNameInSharingFolder(const std::string& name) {
    std::vector<std::string> names;
    // When the folder can't be read, the name goes back unchanged and unchecked.
    if (!listFolder(documentFilePath(), names)) return name;
    std::string base = name, extension, dot;
    // Splits at the last dot so that the number goes before the extension: if "notes.vcf" is
    // taken, "notes (2).vcf" is tried, then "notes (3).vcf". Without a dot the number goes at the
    // end.
    size_t lastDot = name.rfind('.');
    if (lastDot != std::string::npos) {
        base = name.substr(0, lastDot);
        extension = name.substr(lastDot + 1);
        dot = ".";
    }
    auto taken = [&names](const std::string& candidate) {
        for (const std::string& entry : names) {
            // Case is ignored, so "Notes.vcf" in the folder also blocks "notes.vcf".
            if (util_equals_ignore_case(entry, candidate)) return true;
        }
        return false;
    };
    std::string candidate = base + dot + extension;
    // The folder's entries bound the search: among names.size() + 2 candidates one is free.
    for (size_t k = 2; taken(candidate) && k <= names.size() + 2; ++k) {
        candidate = base + " (" + std::to_string(k) + ")" + dot + extension;
    }
    return candidate;
}

bool CommonUtilObject::walkFolders(const std::string& rootPath, const FolderVisit& visit) {
    // Adds the slash that walkFolder relies on and starts at depth 0.
    return walkFolder(withSlash(rootPath), 0, visit);
}

bool CommonUtilObject::namesInFolder(const std::string& folder, std::vector<std::string>& names) {
    if (!listFolder(folder, names)) return false;
    // Only successful listings count. The shared-folder functions call listFolder directly and so
    // don't add to this number.
    foldersListed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

int64_t CommonUtilObject::foldersListedForTesting() {
    return foldersListed.load(std::memory_order_relaxed);
}

std::string CommonUtilObject::rootPathOfFileName(const std::string& name,
                                                 const std::string& rootPath) {
    std::string holder, entry;
    auto match = [&name](const std::string& candidate) {
        return util_equals_ignore_case(candidate, name);
    };
    // Gives the folder that holds the match, with its slash; findFileWithName runs the same search
    // but appends the entry's name.
    return searchFolder(withSlash(rootPath), match, holder, entry) ? holder : std::string();
}

std::string CommonUtilObject::rootPathOfExtensions(const std::vector<std::string>& extensions,
                                                   const std::string& rootPath) {
    std::string holder, entry;
    auto match = [&extensions](const std::string& candidate) {
        // Lowered here because hasExtension expects a lower-case name.
        return hasExtension(util_to_lower(candidate), extensions);
    };
    return searchFolder(withSlash(rootPath), match, holder, entry) ? holder : std::string();
}

std::string CommonUtilObject::findFileWithName(const std::string& name,
                                               const std::string& rootPath) {
    std::string holder, entry;
    auto match = [&name](const std::string& candidate) {
        return util_equals_ignore_case(candidate, name);
    };
    return searchFolder(withSlash(rootPath), match, holder, entry) ? holder + entry : std::string();
}

std::string CommonUtilObject::findFileWithExtensions(const std::vector<std::string>& extensions,
                                                     const std::string& rootPath) {
    std::string holder, entry;
    auto match = [&extensions](const std::string& candidate) {
        return hasExtension(util_to_lower(candidate), extensions);
    };
    // The holder ends in "/", so adding the entry's name gives the full path.
    return searchFolder(withSlash(rootPath), match, holder, entry) ? holder + entry : std::string();
}

// ---------------------------------------------------------------------------
// Images

std::pair<float, float> CommonUtilObject::scaledSize(float w, float h, float W, float H) {
    // Written as negated comparisons so that NaN is refused as well as zero and negative sizes.
    if (!(w > 0) || !(h > 0)) return {0.0f, 0.0f};
    float width, height;
    // The longer side takes its limit first; if the other then overflows, that one is limited
    // instead. 400x300 into 100x50 first gives 100x75, then about 66.7x50. Small sizes are
    // enlarged too.
    if (w > h) {
        width = W;
        height = h * W / w;
        if (height > H) {
            height = H;
            width = w * H / h;
        }
    } else {
        // A square comes this way as well, with height and width in swapped roles.
        height = H;
        width = w * H / h;
        if (width > W) {
            width = W;
            height = h * W / w;
        }
    }
    return {width, height};
}

RgbaImage CommonUtilObject::imageWithImage(const RgbaImage& image, int width, int height) {
    RgbaImage out;
    // A result other than 0 from resize means failure, reported as an empty image.
    if (ImageUtil::resize(image, width, height, out) != 0) return RgbaImage();
    return out;
}

namespace {

// The pixels turned upright as the image's orientation says.
RgbaImage upright(const RgbaImage& image) {
    using O = RgbaImage::Orientation;
    if (image.orientation == O::Up) return image;
    const int w = image.width, h = image.height;
    // Quarter turns, mirrored or not, exchange width and height.
    bool swap = image.orientation == O::Left || image.orientation == O::Right ||
                image.orientation == O::LeftMirrored || image.orientation == O::RightMirrored;
    RgbaImage out;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.pixels.resize(image.pixels.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Works backwards: for each target pixel it finds the source pixel, so every target
            // pixel is written exactly once with no gaps.
            int sx = x, sy = y;
            switch (image.orientation) {
                case O::Down:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case O::Left:
                    // A quarter turn counter-clockwise: target (0,0) reads source (w-1, 0), the
                    // top right corner.
                    sx = w - 1 - y;
                    sy = x;
                    break;
                case O::Right:
                    // A quarter turn clockwise: target (0,0) reads source (0, h-1), the bottom
                    // left corner.
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case O::UpMirrored:
                    sx = w - 1 - x;
                    break;
                case O::DownMirrored:
                    sy = h - 1 - y;
                    break;
                case O::LeftMirrored:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                case O::RightMirrored:
                    sx = y;
                    sy = x;
                    break;
                default:
                    break;
            }
            // Four bytes per pixel. The cast comes before the multiplication, so large images are
            // indexed in size_t rather than int.
            const uint8_t* from = &image.pixels[(static_cast<size_t>(sy) * w + sx) * 4];
            uint8_t* to = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4];
            std::copy(from, from + 4, to);
        }
    }
    return out;
}

}  // namespace

RgbaImage CommonUtilObject::imageWithImageScaledToSizeWithCropping(const RgbaImage& image,
                                                                   int width, int height,
                                                                   bool supportTransparent) {
    // The pixel buffer must match the stated sides exactly, because upright and the crop below
    // index by width and height without further checks.
    if (image.empty() || width <= 0 || height <= 0 || width > ImageUtil::kMaxSide ||
        height > ImageUtil::kMaxSide ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
        return RgbaImage();
    }
    // Turned first, so that the requested width and height refer to the picture as it is seen.
    RgbaImage source = upright(image);
    RgbaImage out;
    if (source.width == width && source.height == height) {
        out = source;
    } else {
        // Scale by the larger ratio and cut the overflowing side evenly: the part
        // of the source that stays is (width/ratio) x (height/ratio), centred.
        double ratio = std::max(static_cast<double>(width) / source.width,
                                static_cast<double>(height) / source.height);
        // A 400x200 source for 100x100 has ratios 0.25 and 0.5; taking 0.5 keeps 200x200 of it,
        // from x = 100. The clamp keeps at least one pixel for extreme proportions and never more
        // than the source has.
        int cropW = std::clamp(static_cast<int>(std::floor(width / ratio)), 1, source.width);
        int cropH = std::clamp(static_cast<int>(std::floor(height / ratio)), 1, source.height);
        // With an odd remainder the extra column or row is cut on the right or at the bottom.
        int offX = (source.width - cropW) / 2;
        int offY = (source.height - cropH) / 2;
        RgbaImage crop;
        crop.width = cropW;
        crop.height = cropH;
        crop.pixels.resize(static_cast<size_t>(cropW) * cropH * 4);
        for (int y = 0; y < cropH; ++y) {
            const uint8_t* from =
                &source.pixels[(static_cast<size_t>(y + offY) * source.width + offX) * 4];
            std::copy(from, from + static_cast<size_t>(cropW) * 4,
                      &crop.pixels[static_cast<size_t>(y) * cropW * 4]);
        }
        if (ImageUtil::resize(crop, width, height, out) != 0) return RgbaImage();
    }
    // The pixels already stand upright; any other orientation would have them turned a second time
    // when drawn.
    out.orientation = RgbaImage::Orientation::Up;
    for (size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        if (supportTransparent) {
            // Colours are multiplied by alpha while alpha itself stays: 200 at alpha 128 becomes
            // 200 * 128 / 255 = 100, rounded down.
            unsigned alpha = out.pixels[i + 3];
            for (int c = 0; c < 3; ++c)
                out.pixels[i + c] = static_cast<uint8_t>(out.pixels[i + c] * alpha / 255);
        } else {
            out.pixels[i + 3] = 255;
        }
    }
    return out;
}
