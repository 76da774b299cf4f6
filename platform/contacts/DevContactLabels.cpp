/*
 * Translates between the stored form of a standard contact label and the English word shown for
 * it. Both directions scan one constant table of pairs, so a pair added there is known both ways
 * at once. The lookups keep no state and compare the exact text, case included.
 */
#include "platform/contacts/DevContactLabels.h"

#include <array>

namespace {

struct LabelText {
    std::string_view label;
    std::string_view text;
};

// The size is fixed at 25: one more pair needs the number raised too, or the list does not
// compile.
constexpr std::array<LabelText, 25> kLabelTexts{{
    {kDevLabelHome, "home"},
    {kDevLabelWork, "work"},
    {kDevLabelSchool, "school"},
    {kDevLabelOther, "other"},
    {kDevLabelPhoneNumberMobile, "mobile"},
    {kDevLabelPhoneNumberiPhone, "iPhone"},
    {kDevLabelPhoneNumberMain, "main"},
    {kDevLabelPhoneNumberHomeFax, "home fax"},
    {kDevLabelPhoneNumberWorkFax, "work fax"},
    {kDevLabelPhoneNumberOtherFax, "other fax"},
    {kDevLabelPhoneNumberPager, "pager"},
    {kDevLabelEmailiCloud, "iCloud"},
    {kDevLabelURLAddressHomePage, "homepage"},
    {kDevLabelDateAnniversary, "anniversary"},
    {kDevLabelContactRelationFather, "father"},
    {kDevLabelContactRelationMother, "mother"},
    {kDevLabelContactRelationParent, "parent"},
    {kDevLabelContactRelationBrother, "brother"},
    {kDevLabelContactRelationSister, "sister"},
    {kDevLabelContactRelationChild, "child"},
    {kDevLabelContactRelationFriend, "friend"},
    {kDevLabelContactRelationSpouse, "spouse"},
    {kDevLabelContactRelationPartner, "partner"},
    {kDevLabelContactRelationAssistant, "assistant"},
    {kDevLabelContactRelationManager, "manager"},
}};

}  // namespace

const char* dev_standard_label_text(std::string_view label) {
    // data() can be returned as a C string because the table's views cover whole literals, which
    // end in a zero byte.
    for (const LabelText& l : kLabelTexts)
        if (label == l.label) return l.text.data();
    return nullptr;
}

const char* dev_standard_label_for_text(std::string_view text) {
    for (const LabelText& l : kLabelTexts)
        if (text == l.text) return l.label.data();
    return nullptr;
}
