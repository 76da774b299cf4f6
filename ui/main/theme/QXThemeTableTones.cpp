#include "ui/main/theme/QXThemeTableTones.h"

#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeTextColors.h"

namespace {
constexpr double kTextContrast = 4.5;
}  // namespace

QColor QXReadableOn(const QColor& color, const QColor& background, double ratio) {
    if (QXContrastRatio(color, background) >= ratio) return color;
    const QColor towards =
        QXContrastRatio(Qt::black, background) >= QXContrastRatio(Qt::white, background) ? Qt::black : Qt::white;
    // 64 steps: the first that reaches the ratio keeps the most of the hue.
    constexpr int kSteps = 64;
    for (int i = 1; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        const QColor mixed = QColor::fromRgbF(static_cast<float>(color.redF() + (towards.redF() - color.redF()) * t),
                                              static_cast<float>(color.greenF() + (towards.greenF() - color.greenF()) * t),
                                              static_cast<float>(color.blueF() + (towards.blueF() - color.blueF()) * t));
        if (QXContrastRatio(mixed, background) >= ratio) return mixed.toRgb();
    }
    return towards;
}

TableToneColor QXThemeToneColor(const QColor& text) {
    return {text, QXReadableOn(text, QXGlobal::color(QXThemeColor::table_pressed_bg), kTextContrast)};
}

TableTones QXThemeTableTones() {
    using C = QXThemeColor;
    auto c = [](C key) { return QXGlobal::color(key); };
    TableTones t;
    t.rowBackground = c(C::table_bg);
    t.selectedBackground = c(C::table_pressed_bg);
    t.headerBackground = c(C::table_section_bg);
    t.headerText = c(C::text_dark);
    // A swipe button (a row's "Delete") is filled with its tone's colour and
    // titled in white where white reads on the destructive fill at 4.5:1,
    // else in the page's ground colour: the night red is light, and dark
    // text reads on it (as on the old version's filled buttons).
    const bool whiteReads = QXContrastRatio(c(C::white), c(C::red)) >= kTextContrast;
    t.buttonTitle = whiteReads ? c(C::white) : c(C::bg1);
    const struct {
        TableTextTone tone;
        C color;
    } tones[] = {
        {TableTextTone::Normal, C::text_dark},       {TableTextTone::Secondary, C::text_light},
        {TableTextTone::Accent, C::blue},            {TableTextTone::Destructive, C::red},
        {TableTextTone::Count, C::light_blue},       {TableTextTone::Match, C::text_highlight},
        {TableTextTone::Dimmed, C::text_light},
    };
    for (const auto& tone : tones) t.setTone(tone.tone, QXThemeToneColor(c(tone.color)));
    return t;
}
