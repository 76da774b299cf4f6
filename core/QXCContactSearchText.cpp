/*
 * Builds the text a contact is searched by, and finds the field in which a keyword occurs, with
 * the match marked. The two cover different fields: getSearchText takes in the note, the birthday
 * and whole postal addresses, while getHighlightedField tries web addresses and, of a postal
 * address, the street alone. A contact whose search text holds a keyword can therefore still end
 * with no highlighted field.
 */
#include "core/QXCContact.h"

#include <cstdint>
#include <string>

#include "core/QXCUtil.h"

// Search words and highlighting.

namespace {

// The blank after each word keeps neighbours from running together; the finished text ends in one
// too.
void add_word(std::string& out, const std::string& word) {
    out += word;
    out += ' ';
}

void add_word_if(std::string& out, const std::string& word) {
    if (!word.empty()) add_word(out, word);
}

// Tries one candidate text; on a hit sets the field id and returns true. The
// marks surround the contact's own letters ("Ann <em>Lee</em>" for "lee").
bool try_highlight(const std::string& text, const std::string& keyword, int field, int& fieldName,
                   std::string& value) {
    // A miss leaves fieldName as it was, so the caller's starting value survives a run of failed
    // tries.
    if (!util_mark_all_ignore_case(text, keyword, "<em>", "</em>", value)) return false;
    fieldName = field;
    return true;
}

// The first matching entry in list order wins, and its label key goes out with the marked text.
template <typename T, typename Get>
bool try_highlight_list(const std::vector<T>& list, Get get, const std::string& keyword, int field,
                        int& fieldName, std::string& labelKey, std::string& value) {
    for (const T& e : list) {
        if (try_highlight(get(e), keyword, field, fieldName, value)) {
            labelKey = e.label.key;
            return true;
        }
    }
    return false;
}

}  // namespace

int QXCContact::getSearchText(std::string& text) const {
    std::string& out = text;  // written in place, as toJson
    out.clear();
    add_word_if(out, firstName);
    add_word_if(out, middleName);
    add_word_if(out, lastName);
    add_word_if(out, nickName);
    add_word_if(out, namePrefix);
    add_word_if(out, nameSuffix);
    add_word_if(out, organizationName);
    add_word_if(out, departmentName);
    add_word_if(out, jobTitle);
    add_word_if(out, note);
    // With a year, all eight digits are written: 7 May 1990 gives "19900507", and an unset (0)
    // month and day give "19900000".
    if (birthday.year > 0) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", birthday.year, birthday.month, birthday.day);
        add_word(out, buf);
    } else if (birthday.month >= 1 || birthday.day >= 1) {
        // Without a year, one known part is enough: 7 May gives "0507", day 7 alone "0007".
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d%02d", birthday.month, birthday.day);
        add_word(out, buf);
    }
    // Numbers go in as util_phone_digits returns them, whereas highlighting searches the value as
    // stored.
    for (const QXCLabeledString& e : phoneNumbers) add_word(out, util_phone_digits(e.value));
    for (const QXCLabeledString& e : emailAddresses) add_word(out, e.value);
    for (const QXCLabeledPostalAddress& e : postalAddresses) {
        add_word_if(out, e.street);
        add_word_if(out, e.subLocality);
        add_word_if(out, e.city);
        add_word_if(out, e.subAdministrativeArea);
        add_word_if(out, e.state);
        add_word_if(out, e.postalCode);
    }
    for (const QXCLabeledSocialProfile& e : socialProfiles) add_word(out, e.username);
    for (const QXCLabeledIMAddress& e : imAddresses) add_word(out, e.username);
    return 0;
}

// The order of the tries is the precedence: a keyword found in both the display name and an email
// reports the display name. labelKey is written only on a hit in a labeled list, so read it only
// for those fields.
void QXCContact::getHighlightedField(const std::string& keyword, int& fieldName,
                                     std::string& labelKey, std::string& highlightedValue) const {
    fieldName = QXContactFieldNone;
    highlightedValue.clear();
    if (keyword.empty()) return;
    // The spelled-out reference return types matter: plain deduction would copy each string.
    auto value = [](const QXCLabeledString& e) -> const std::string& { return e.value; };
    auto street = [](const QXCLabeledPostalAddress& e) -> const std::string& { return e.street; };
    auto socialUser = [](const QXCLabeledSocialProfile& e) -> const std::string& {
        return e.username;
    };
    auto imUser = [](const QXCLabeledIMAddress& e) -> const std::string& { return e.username; };
    std::string& v = highlightedValue;
    if (try_highlight(displayName(), keyword, QXContactFieldDisplayName, fieldName, v)) return;
    if (try_highlight(organizationName, keyword, QXContactFieldOrganization, fieldName, v)) return;
    if (try_highlight(departmentName, keyword, QXContactFieldDepartment, fieldName, v)) return;
    if (try_highlight(jobTitle, keyword, QXContactFieldJobTitle, fieldName, v)) return;
    if (try_highlight_list(phoneNumbers, value, keyword, QXContactFieldPhone, fieldName, labelKey,
                           v))
        return;
    if (try_highlight_list(emailAddresses, value, keyword, QXContactFieldEmail, fieldName, labelKey,
                           v))
        return;
    if (try_highlight_list(urlAddresses.vec(), value, keyword, QXContactFieldUrl, fieldName, labelKey, v))
        return;
    if (try_highlight_list(postalAddresses, street, keyword, QXContactFieldStreet, fieldName,
                           labelKey, v))
        return;
    if (try_highlight_list(socialProfiles.vec(), socialUser, keyword, QXContactFieldSocialProfile,
                           fieldName, labelKey, v))
        return;
    // The last try needs no check: on a miss fieldName is still QXContactFieldNone.
    try_highlight_list(imAddresses.vec(), imUser, keyword, QXContactFieldIMAddress, fieldName, labelKey,
                       v);
}
