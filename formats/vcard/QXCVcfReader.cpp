/*
 * Turns vCard text into contacts by pulling property codes one at a time from the codec and
 * storing each value in the matching contact field. open() checks the head of the file, readies
 * the photo folder and takes the card count; readContact() then runs until it returns 0, and
 * close() ends the session. The codec calls carry no handle, so one thread makes them all and
 * keeps one reader open at a time. The cards begun, the total and a flag for a BEGIN line already
 * consumed carry the position from one readContact() call to the next.
 */
#include "formats/vcard/QXCVcfReader.h"

#include <sys/stat.h>

#include <cstdio>
#include <unordered_map>

#include "core/QXCUtil.h"
#include "formats/vcard/VcfCodec.h"
#include "vocabulary/QXCLabelTable.h"

namespace {

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    util_trim(s);
    return s;
}

// The English key of a label text. A file repeats a handful of labels on
// every card, so the keys found are kept, per thread, up to a bound.
const std::string& englishKey(const std::string& text) {
    thread_local std::unordered_map<std::string, std::string> keys;
    auto found = keys.find(text);
    if (found != keys.end()) return found->second;
    // Clearing ends the life of every reference returned before, so a caller copies the key before
    // asking for another, as makeLabel does.
    if (keys.size() >= 4096) keys.clear();
    return keys.emplace(text, QXCLabelTable::shared().englishKeyOfLabel(text)).first->second;
}

// The type follows the list the label goes into: 0 phone, 1 email, 2 postal address, 3 URL, 4
// relation, 6 instant messaging, 7 date. Social profiles set their 5 directly.
QXCLabel makeLabel(int32_t type, const char* codecLabel) {
    QXCLabel label;
    label.type = type;
    label.label = englishKey(trimmed(codecLabel));
    return label;
}

// `list` is a contact's std::vector or sparse list of labeled strings.
template <typename List>
void addString(List& list, int32_t type, const char* label, const char* value) {
    // Trimming comes before the empty test, so a value of blanks adds no entry. An empty label
    // does not stop a value from being added.
    std::string v = trimmed(value);
    if (v.empty()) return;
    list.emplace_back(makeLabel(type, label), v);
}

// An empty or null value leaves the field as it is, so a later line with a blank part cannot wipe
// an earlier one: Berg;Ola followed by ;Per ends as Berg, Per.
void setIfNotEmpty(std::string& field, const char* value) {
    if (value && *value) field = value;
}
void setIfNotEmpty(QXCSparseText& field, const char* value) {
    if (value && *value) field = value;
}

// How far the start of a file is searched for its first card.
constexpr size_t kHeadSize = 64 * 1024;

// True when the file can be vCard text: its first kHeadSize bytes hold no NUL
// byte, or they hold a "BEGIN:VCARD" line (letter case ignored). A binary file
// (an image, an archive, gigabytes of zeros) is refused before it is scanned,
// instead of reading as a file without cards; a text file without cards still
// reads as one. A file that cannot be opened passes, for the codec to report.
bool looksLikeVcard(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return true;
    std::string head(kHeadSize, '\0');
    // The buffer starts out full of NUL bytes, so it must shrink to the bytes really read;
    // otherwise any file shorter than kHeadSize would look binary.
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    if (head.find('\0') == std::string::npos) return true;
    // Only ASCII letters are raised, independent of the locale, and only once a NUL has been
    // found, so plain text skips this step.
    for (char& c : head)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return head.find("BEGIN:VCARD") != std::string::npos;
}

}  // namespace

QXCVcfReader::QXCVcfReader(const std::string& filePath, const std::string& workFolder)
    : filePath_(filePath), workFolder_(workFolder) {
    // open() appends the photo folder name directly, so "work" and "work/" must both end up as
    // "work/".
    if (!util_has_suffix_ignore_case(workFolder_, "/")) workFolder_ += "/";
}

int QXCVcfReader::open() {
    readCount_ = 0;
    passedOver_ = 0;
    refusedCard_ = 0;
    countCut_ = false;
    beginPending_ = false;
    // Runs before the photo folder is touched, so a file refused here leaves the images of an
    // earlier import in place.
    if (!looksLikeVcard(filePath_)) return -1;
    std::string photoFolder = workFolder_ + "__vcf_images__/";
    // Images left from an earlier import into the same work folder go away here, so image paths
    // held by its contacts no longer lead to a file.
    if (util_dir_exists(photoFolder)) {
        util_remove_dir_contents(photoFolder);
    } else {
        // mkdir makes one level only: the work folder itself has to exist by now.
        mkdir(photoFolder.c_str(), 0777);
    }
    int r = vcf_read_open(filePath_.c_str(), photoFolder.c_str());
    if (r == 0) {
        cardCount_ = vcf_read_count();
        countCut_ = vcf_read_count_cut();
        readCount_ = 0;
        opened_ = true;
    }
    return r;
}

// A caller passes readCount_ when inside a card and readCount_ + 1 when still looking for one.
// With three cards begun, an end inside the third passes 3 and counts it as passed over, while an
// end after it passes 4 and counts nothing. A refused card is noted by number and not counted as
// passed over.
int QXCVcfReader::endOfInput(int card) {
    if (vcf_read_refused())
        refusedCard_ = card;
    else if (card == readCount_)
        ++passedOver_;  // the file ends inside this card
    return 0;
}

int QXCVcfReader::close() {
    // The flag keeps a second call, or one after a failed first open, away from the codec. The
    // counters stay, so they can still be asked for after closing.
    if (opened_) {
        vcf_close();
        opened_ = false;
    }
    return 0;
}

// Patterns with a year go first, so a text that fits one keeps its year. The separator settles the
// order of day and month: 03/04 is 4 March, 03.04 is 3 April.
bool QXCVcfReader::parseDate(const std::string& text, int32_t& year, int32_t& month, int32_t& day) {
    static const char* const full[] = {"MM/dd/yyyy", "yyyy-MM-dd", "yyyyMMdd",
                                       "dd-MM-yyyy", "dd.MM.yyyy", "yyyy年M月d日"};
    static const char* const monthDay[] = {"MM/dd", "MM-dd", "MMdd", "dd.MM", "M月d日"};
    for (const char* pattern : full)
        if (util_parse_ymd(pattern, text, year, month, day)) return true;
    for (const char* pattern : monthDay) {
        if (util_parse_md(pattern, text, month, day)) {
            year = -1;
            return true;
        }
    }
    // vCard 4.0 writes a day without a year as --MMDD (ISO 8601's truncated
    // form), some writers as --MM-DD.
    if (text.size() > 2 && text.compare(0, 2, "--") == 0) {
        // "--0412" leaves "0412", which gives month 4, day 12 and year -1; "--04-12" is left to
        // the second pattern.
        const std::string rest = text.substr(2);
        for (const char* pattern : {"MMdd", "MM-dd"}) {
            if (util_parse_md(pattern, rest, month, day)) {
                year = -1;
                return true;
            }
        }
    }
    return false;
}

// Works in two stages: the first loop finds a card that has a property, the second stores
// properties until the card ends. When 0 comes back because the file ended inside a card, the
// contact may be partly filled and is to be dropped.
int QXCVcfReader::readContact(QXCContact& c, std::vector<std::string>& groupNames) {
    if (!opened_) return -1;
    groupNames.clear();
    // A card without a property read here adds no contact: it is passed over
    // with the cards after it up to the first one that has one.
    int code = VCF_PROP_END;
    while (code == VCF_PROP_END || code == VCF_PROP_BEGIN) {
        if (readCount_ >= cardCount_) return 0;
        if (!beginPending_) {
            for (;;) {
                code = vcf_read_next_property();
                if (code == VCF_PROP_EOF) return endOfInput(readCount_ + 1);
                if (code == VCF_PROP_BEGIN) break;
            }
        }
        // Counted at the BEGIN line, so readCount_ is the number, from 1, of the card in hand,
        // passed-over ones included.
        ++readCount_;
        code = vcf_read_next_property();
        // Also clears a flag just used up. With two BEGIN lines in a row, the first card is passed
        // over and the second line opens the next card without being searched for again.
        beginPending_ = code == VCF_PROP_BEGIN;
        if (code == VCF_PROP_END || code == VCF_PROP_BEGIN) ++passedOver_;
    }

    // The getters share these pointers, so a value has to be stored before the next getter fills
    // the same one.
    const char* a = nullptr;
    const char* b = nullptr;
    const char* d = nullptr;
    // The loop has no starting read: `code` already holds the card's first property from the loop
    // above, and reading here would lose it.
    for (;; code = vcf_read_next_property()) {
        switch (code) {
            case VCF_PROP_EOF:
                return endOfInput(readCount_);
            case VCF_PROP_BEGIN:
                // The END line is missing: this card ends here and the next
                // one has begun.
                beginPending_ = true;
                [[fallthrough]];
            case VCF_PROP_END:
                // Reached with or without an END line, once all properties of the card are in.
                c.clearEmptyAndDupValues();
                c.updateContactTypeAndNameOrder();
                return 1;
            case VCF_PROP_N:
                vcf_get_family_name(&a);
                setIfNotEmpty(c.lastName, a);
                vcf_get_given_name(&a);
                setIfNotEmpty(c.firstName, a);
                vcf_get_middle_name(&a);
                setIfNotEmpty(c.middleName, a);
                vcf_get_prefix(&a);
                setIfNotEmpty(c.namePrefix, a);
                vcf_get_suffix(&a);
                setIfNotEmpty(c.nameSuffix, a);
                break;
            case VCF_PROP_NICKNAME:
                vcf_get_nickname(&a);
                setIfNotEmpty(c.nickName, a);
                break;
            case VCF_PROP_TITLE:
                vcf_get_title(&a);
                setIfNotEmpty(c.jobTitle, a);
                break;
            case VCF_PROP_NOTE:
                vcf_get_note(&a);
                setIfNotEmpty(c.note, a);
                break;
            case VCF_PROP_PHONETIC_FIRST:
                vcf_get_phonetic_first(&a);
                setIfNotEmpty(c.phoneticFirstName, a);
                break;
            case VCF_PROP_PHONETIC_MIDDLE:
                vcf_get_phonetic_middle(&a);
                setIfNotEmpty(c.phoneticMiddleName, a);
                break;
            case VCF_PROP_PHONETIC_LAST:
                vcf_get_phonetic_last(&a);
                setIfNotEmpty(c.phoneticLastName, a);
                break;
            case VCF_PROP_BDAY: {
                vcf_get_bday(&a);
                int32_t y, m, dd;
                // The three numbers are unset until parseDate succeeds; a date in no known form
                // leaves the birthday alone.
                if (a && *a && parseDate(a, y, m, dd)) c.birthday = QXCBirthday(y, m, dd);
                break;
            }
            case VCF_PROP_PHOTO:
                vcf_get_photo_path(&a);
                // hasImage and the path are set together, and only for a file that is there.
                if (a && *a && util_file_exists(a)) {
                    c.hasImage = true;
                    c.imageFilePath = a;
                }
                break;
            case VCF_PROP_ADR: {
                QXCLabeledPostalAddress adr;
                vcf_get_adr_label(&a);
                adr.label = makeLabel(2, a);
                vcf_get_adr_street(&a);
                adr.street = trimmed(a);
                vcf_get_adr_city(&a);
                adr.city = trimmed(a);
                vcf_get_adr_state(&a);
                adr.state = trimmed(a);
                vcf_get_adr_zip(&a);
                adr.postalCode = trimmed(a);
                vcf_get_adr_country(&a);
                adr.country = trimmed(a);
                vcf_get_adr_country_code(&a);
                adr.ISOCountryCode = trimmed(a);
                // Must come before the test below, or an address holding nothing but "none" would
                // count as filled.
                if (adr.ISOCountryCode == "none") adr.ISOCountryCode.clear();
                bool any = !adr.street.empty() || !adr.city.empty() || !adr.state.empty() ||
                           !adr.postalCode.empty() || !adr.country.empty() ||
                           !adr.ISOCountryCode.empty();
                // An address needs both a label and at least one filled part to be kept.
                if (!adr.label.label.empty() && any) c.postalAddresses.push_back(adr);
                break;
            }
            case VCF_PROP_TEL:
                vcf_get_tel(&a, &b);
                addString(c.phoneNumbers, 0, a, b);
                break;
            case VCF_PROP_EMAIL:
                vcf_get_email(&a, &b);
                addString(c.emailAddresses, 1, a, b);
                break;
            case VCF_PROP_URL:
                vcf_get_url(&a, &b);
                addString(c.urlAddresses, 3, a, b);
                break;
            case VCF_PROP_RELATEDNAMES:
                vcf_get_relatedname(&a, &b);
                addString(c.contactRelations, 4, a, b);
                break;
            case VCF_PROP_ORG:
                vcf_get_org(&a, &b);
                // Here the second pointer is the department and the first the organization, not a
                // label and its value.
                setIfNotEmpty(c.departmentName, b);
                setIfNotEmpty(c.organizationName, a);
                break;
            case VCF_PROP_CATEGORIES: {
                vcf_get_categories(&a);
                std::vector<std::string> pieces;
                // The codec hands over the names separated by line feeds. Names gather over all
                // CATEGORIES lines of the card, and the comparison is exact: "Golf", " golf " and
                // "Golf" give Golf and golf.
                util_split(a ? a : "", '\n', pieces);
                for (std::string& piece : pieces) {
                    util_trim(piece);
                    if (piece.empty()) continue;
                    bool known = false;
                    for (const std::string& g : groupNames) known = known || g == piece;
                    if (!known) groupNames.push_back(piece);
                }
                break;
            }
            case VCF_PROP_IMPP: {
                vcf_get_impp(&a, &b, &d);
                // An entry without a user name is dropped, whatever its label or service.
                if (!d || !*d) break;
                QXCLabeledIMAddress im;
                im.label = makeLabel(6, a);
                im.service = QXCLabelTable::shared().englishKeyOfLabel(b ? b : "");
                im.username = d;
                c.imAddresses.push_back(im);
                break;
            }
            case VCF_PROP_SOCIALPROFILE: {
                vcf_get_socialprofile(&b, &d);
                if (!d || !*d) break;
                QXCLabeledSocialProfile sp;
                sp.label.type = 5;
                sp.service = QXCLabelTable::shared().englishKeyOfLabel(b ? b : "");
                sp.username = d;
                c.socialProfiles.push_back(sp);
                break;
            }
            case VCF_PROP_ABDATE: {
                vcf_get_abdate(&a, &b);
                int32_t y, m, dd;
                if (b && *b && parseDate(b, y, m, dd))
                    c.associatedDates.emplace_back(makeLabel(7, a), QXCBirthday(y, m, dd));
                break;
            }
            // A property without a case fills nothing, and reading goes on to the end of the card.
            default:
                break;
        }
    }
}
