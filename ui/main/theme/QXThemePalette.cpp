/*
 * Maps the theme's colour cache onto Qt palette roles by walking a role table and then overriding
 * three disabled texts. The palette is a snapshot: after a theme change it has to be built again.
 */
#include "ui/main/theme/QXThemePalette.h"

#include "ui/main/theme/QXGlobal.h"

QPalette QXThemePalette() {
    using C = QXThemeColor;
    auto c = [](C key) { return QXGlobal::color(key); };
    QPalette p;
    const struct {
        QPalette::ColorRole role;
        C color;
    } roles[] = {
        {QPalette::Window, C::bg1},
        {QPalette::WindowText, C::text_dark},
        {QPalette::Base, C::table_bg},
        {QPalette::AlternateBase, C::table_section_bg},
        {QPalette::Text, C::table_text},
        {QPalette::PlaceholderText, C::placeholder},
        {QPalette::Button, C::bg1},
        {QPalette::ButtonText, C::blue},
        {QPalette::Link, C::blue},
        {QPalette::LinkVisited, C::light_blue},
        {QPalette::BrightText, C::red},
        {QPalette::Highlight, C::table_pressed_bg},
        {QPalette::HighlightedText, C::text_dark},
        {QPalette::ToolTipBase, C::dark_blue},
        {QPalette::ToolTipText, C::white},
        {QPalette::Mid, C::table_divider},
        {QPalette::Midlight, C::bg3},
        {QPalette::Light, C::bg2},
        {QPalette::Dark, C::light_gray},
        {QPalette::Shadow, C::light_gray},
    };
    for (const auto& r : roles) p.setColor(r.role, c(r.color));
    // Must follow the loop above: setColor() without a group writes the active, inactive and
    // disabled groups alike, so running it later would undo these. ButtonText, for example, ends
    // blue when enabled and text_light when disabled.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c(C::text_light));
    return p;
}
