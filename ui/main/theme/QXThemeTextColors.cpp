/*
 * Lists which theme colours are drawn on which others and the contrast wanted for each pair, as
 * data for a checker; nothing here measures or enforces a pair. The entries hold colour keys, not
 * resolved colours, so the same lists serve whichever theme is loaded. Both lists are built at the
 * first call of their function and live until the program ends, so callers may keep the returned
 * references.
 */
#include "ui/main/theme/QXThemeTextColors.h"

#include "platform/ui/ContrastRatio.h"

namespace {

// Both thresholds are contrast ratios to one, on the scale QXContrastRatio() returns, so a pair's
// measured ratio compares directly with its minimumContrast.
constexpr double kText = 4.5;
constexpr double kLargeText = 3.0;

}  // namespace

double QXContrastRatio(const QColor& a, const QColor& b) { return ContrastRatio(a, b); }

const std::vector<QXThemeTextColor>& QXThemeTextColors() {
    using C = QXThemeColor;
    // The lambda runs once, because the vector needs a loop to complete it before it becomes
    // const.
    static const std::vector<QXThemeTextColor> pairs = [] {
        // The avatar entries appended below are found by arithmetic on the enum: i = 0 gives
        // thumbnail_bg_1 and i = 6 the value six after it. The seven disc colours must therefore
        // stay consecutive in QXThemeColor; inserting or moving an enumerator among them would
        // silently list the wrong backgrounds. Initials are 20 px bold, above the 18.66 px bound
        // for large text, hence 3.0 and not 4.5.
        std::vector<QXThemeTextColor> p = {
            {C::text_dark, C::table_bg, kText, "row titles"},
            {C::text_dark, C::bg1, kText, "texts on the plain background, the search field"},
            {C::text_dark, C::bg2, kText, "texts on the grouped background"},
            {C::text_dark, C::table_section_bg, kText, "section headers"},
            {C::text_dark, C::table_pressed_bg, kText, "a pressed row's title"},
            {C::table_text, C::table_bg, kText, "row titles"},
            {C::table_text_light, C::table_bg, kText, "row details"},
            {C::text_light, C::table_bg, kText, "row details, the section index"},
            {C::text_light, C::bg2, kText, "notes on the grouped background"},
            {C::text_highlight, C::table_bg, kText, "the matched part of a search hit"},
            {C::placeholder, C::bg1, kText, "the search field's placeholder"},
            {C::light_blue, C::table_bg, kText, "group counts"},
            {C::blue, C::table_bg, kText, "book counts, text buttons in rows"},
            {C::red, C::table_bg, kText, "destructive rows"},
            {C::nav_text, C::nav_bg, kText, "bar titles and items, the search bar's Cancel"},
            {C::white, C::dark_blue, kText, "tips, the bottom next button, the old import run's switch when on"},
            {C::text_dark, C::light_gray, kText, "the old import run's switch when off"},
            {C::text_light, C::tabbar_bg, kText, "unselected tab titles"},
            {C::blue, C::tabbar_bg, kText, "the selected tab's title"},
        };
        // Initials on the avatar discs: 20 px bold.
        for (int i = 0; i < 7; ++i)
            p.push_back({C::white, static_cast<C>(static_cast<int>(C::thumbnail_bg_1) + i), kLargeText,
                         "initials on an avatar"});
        return p;
    }();
    return pairs;
}

const std::vector<QXThemeTextColor>& QXThemeFocusColors() {
    using C = QXThemeColor;
    constexpr double kNonText = 3.0;
    // A pair may occur more than once under a different description: blue on bg1 stands for an
    // alert's focus and again for the contact form's ring. The colours alone therefore do not
    // identify an entry, and changing one use means changing its own line.
    static const std::vector<QXThemeTextColor> pairs = {
        // The palette's Link is blue: the current row's frame and alert
        // buttons and fields.
        {C::blue, C::table_bg, kNonText, "the current row's frame"},
        {C::blue, C::table_pressed_bg, kNonText, "the current row's frame on a pressed row"},
        {C::blue, C::bg1, kNonText, "a focused alert button or field"},
        {C::nav_text, C::nav_bg, kNonText, "a focused bar button (the bar's tint)"},
        {C::text_dark, C::nav_bg, kNonText, "the focused search field's outline, on the bar"},
        {C::text_dark, C::bg1, kNonText, "the focused search field's outline, on the field"},
        {C::blue, C::tabbar_bg, kNonText, "a focused tab"},
        // The palette's PlaceholderText outlines an alert's fields.
        {C::placeholder, C::bg1, kNonText, "an alert field's outline"},
        // The contact form and the old screens' fields (FieldFrameStyle)
        // ring the focused field in Link and outline the fields in
        // PlaceholderText, on the window's ground outside and against the
        // field's base inside.
        {C::blue, C::bg1, kNonText, "the contact form's and the old screens' focus ring, on the screen"},
        {C::blue, C::table_bg, kNonText, "the contact form's and the old screens' focus ring, beside a field"},
        {C::placeholder, C::bg1, kNonText, "a contact form or old screen field's outline, on the screen"},
        {C::placeholder, C::table_bg, kNonText, "a contact form or old screen field's outline, beside the field"},
    };
    return pairs;
}
