/*
 * Turns label text into keys and keys into display text, both kept in a core record that copies of
 * a QXLabel share. Text goes through trimming and the word table to become a key; a key loses its
 * markers to become text. The constructor calls label2Key for a record with an empty key, so a
 * label made from text alone is keyed before anyone reads it. setLabel runs neither conversion, so
 * a caller that wants the key to follow new text must call label2Key afterwards.
 */
#include "services/model/QXLabel.h"

#include <utility>
#include <vector>

#include "core/QXCUtil.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/foundation/LocalizedStrings.h"
#include "services/model/QXText.h"

namespace {

// White space and line ends at both ends go.
std::string trimWhitespace(const std::string& text) {
    const char* blanks = " \t\n\r\v\f";
    size_t first = text.find_first_not_of(blanks);
    // Text made only of blanks ends here; going on would pass npos to substr, which throws.
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(blanks);
    // Both positions are inclusive, hence the + 1: for " Work " first is 1 and last is 4, which
    // gives 4 characters.
    return text.substr(first, last - first + 1);
}

// Pieces of the text between the occurrences of the separator (empty pieces kept).
std::vector<std::string> splitAt(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(separator, from);
        if (at == std::string::npos) break;
        pieces.push_back(text.substr(from, at - from));
        // The search resumes behind the whole separator. An empty separator would never move it
        // forward, so callers must pass a non-empty one.
        from = at + separator.size();
    }
    // The remainder is pushed even when it is empty, so the result has at least one piece and
    // key2Label can call front() without a check.
    pieces.push_back(text.substr(from));
    return pieces;
}

}  // namespace

const std::unordered_map<std::string, std::string>& kLabelKeyTable() {
    static const std::unordered_map<std::string, std::string> table = {
        {"work", kDevLabelWork},
        {"home", kDevLabelHome},
        {"other", kDevLabelOther},
        {"school", kDevLabelSchool},
        {"mobile", kDevLabelPhoneNumberMobile},
        {"iphone", kDevLabelPhoneNumberiPhone},
        {"main", kDevLabelPhoneNumberMain},
        {"homefax", kDevLabelPhoneNumberHomeFax},
        {"workfax", kDevLabelPhoneNumberWorkFax},
        {"otherfax", kDevLabelPhoneNumberOtherFax},
        {"pager", kDevLabelPhoneNumberPager},
        {"anniversary", kDevLabelDateAnniversary},
        {"homepage", kDevLabelURLAddressHomePage},
        {"icloud", kDevLabelEmailiCloud},
        {"aim", kDevInstantMessageServiceAIM},
        {"gadugadu", kDevInstantMessageServiceGaduGadu},
        {"googletalk", kDevInstantMessageServiceGoogleTalk},
        {"icq", kDevInstantMessageServiceICQ},
        {"jabber", kDevInstantMessageServiceJabber},
        {"msn", kDevInstantMessageServiceMSN},
        {"qq", kDevInstantMessageServiceQQ},
        {"skype", kDevInstantMessageServiceSkype},
        {"yahoo", kDevInstantMessageServiceYahoo},
        {"facebook", kDevSocialProfileServiceFacebook},
        {"flickr", kDevSocialProfileServiceFlickr},
        {"linkedin", kDevSocialProfileServiceLinkedIn},
        {"myspace", kDevSocialProfileServiceMySpace},
        {"sinaweibo", kDevSocialProfileServiceSinaWeibo},
        {"tencentweibo", kDevSocialProfileServiceTencentWeibo},
        {"twitter", kDevSocialProfileServiceTwitter},
        {"yelp", kDevSocialProfileServiceYelp},
        {"gamecenter", kDevSocialProfileServiceGameCenter},
        {"assistant", kDevLabelContactRelationAssistant},
        {"brother", kDevLabelContactRelationBrother},
        {"manager", kDevLabelContactRelationManager},
        {"sister", kDevLabelContactRelationSister},
        {"partner", kDevLabelContactRelationPartner},
        {"child", kDevLabelContactRelationChild},
        {"father", kDevLabelContactRelationFather},
        {"friend", kDevLabelContactRelationFriend},
        {"mother", kDevLabelContactRelationMother},
        {"spouse", kDevLabelContactRelationSpouse},
        {"parent", kDevLabelContactRelationParent},
    };
    return table;
}

QXLabel::QXLabel(std::shared_ptr<QXCLabel> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCLabel>()) {
    // This writes into the shared record, so other holders of it see the new key as well. If the
    // label is blank too, the key stays empty.
    if (wrapper->key.empty()) label2Key();
}

QXLabel QXLabel::initWithTypeCnLabel(int32_t type, const std::string& key) {
    QXLabel label(std::make_shared<QXCLabel>(type, qx_text(key), std::string()));
    label.key2Label();
    return label;
}

QXLabel QXLabel::initWithTypeLabel(int32_t type, const std::string& text) {
    auto record = std::make_shared<QXCLabel>();
    record->type = type;
    record->label = qx_text(text);
    // The sharing constructor keys a record whose key is empty.
    return QXLabel(std::move(record));
}

std::string QXLabel::key() const {
    return qx_text(wrapper->key);
}

std::string QXLabel::label() const {
    return qx_text(wrapper->label);
}

void QXLabel::setLabel(const std::string& value) {
    wrapper->label = qx_text(value);
}

void QXLabel::key2Label() {
    const std::string& key = wrapper->key;
    std::string taken = key;
    std::vector<std::string> pieces = splitAt(key, "_$!<");
    // "_$!<Home>!$_" splits into "" and "Home>!$_", and the second cut leaves "Home". Text before
    // the opening marker is dropped; without a closing marker everything after the opening one is
    // taken.
    if (pieces.size() == 2) taken = splitAt(pieces[1], ">!$_").front();
    wrapper->label = trimWhitespace(taken);
}

void QXLabel::label2Key() {
    std::string trimmed = trimWhitespace(wrapper->label);
    const auto& table = kLabelKeyTable();
    // The table holds lower-case words without spaces: " HomeFax " finds "homefax", while "Home
    // Fax" finds nothing and becomes its own key, with its capitals and inner space kept.
    auto found = table.find(util_to_lower(trimmed));
    wrapper->key = found != table.end() ? found->second : trimmed;
}

std::string QXLabel::localizedLabel() const {
    std::string text;
    // A standard label shows the device's own word for it, translated
    // through the string tables.
    if (const char* word = dev_standard_label_text(wrapper->key)) {
        text = LocalizedStrings::main().localizedString(word);
    } else {
        // Service names and custom labels are shown as they are.
        text = wrapper->key;
    }
    // An empty key, or an empty translation, falls back to the stored label text.
    return qx_text(text.empty() ? wrapper->label : text);
}
