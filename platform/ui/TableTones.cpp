/*
 * Looks up and stores a colour pair per tone, and builds a whole table from a palette. Reading and
 * writing go through the same slot function, so both agree on where a tone lives.
 */
#include "platform/ui/TableTones.h"

namespace {
// A value outside the seven slots falls back to slot 0; a negative one turns into a huge size_t
// and is caught by the same test.
size_t slot(TableTextTone tone) {
    const auto i = static_cast<size_t>(tone);
    return i < 7 ? i : 0;
}
}  // namespace

const TableToneColor& TableTones::tone(TableTextTone t) const { return tones[slot(t)]; }

void TableTones::setTone(TableTextTone t, TableToneColor colors) { tones[slot(t)] = std::move(colors); }

QColor TableTones::textColor(TableTextTone t, bool selected) const {
    const TableToneColor& c = tone(t);
    return selected ? c.selected : c.text;
}

TableTones TableTones::fromPalette(const QPalette& pal) {
    TableTones t;
    t.rowBackground = pal.color(QPalette::Base);
    t.selectedBackground = pal.color(QPalette::Highlight);
    t.headerBackground = pal.color(QPalette::AlternateBase);
    t.headerText = pal.color(QPalette::WindowText);
    t.buttonTitle = QColor(Qt::white);
    const QColor onSelection = pal.color(QPalette::HighlightedText);
    const QColor red(0xC4, 0x1E, 0x14);
    const struct {
        TableTextTone tone;
        QColor text;
    } plain[] = {
        {TableTextTone::Normal, pal.color(QPalette::Text)},
        {TableTextTone::Secondary, pal.color(QPalette::PlaceholderText)},
        {TableTextTone::Accent, pal.color(QPalette::Link)},
        {TableTextTone::Destructive, red},
        {TableTextTone::Count, pal.color(QPalette::Link)},
        {TableTextTone::Match, pal.color(QPalette::Link)},
        {TableTextTone::Dimmed, pal.color(QPalette::Disabled, QPalette::WindowText)},
    };
    // All seven tones share one colour on a selected row, HighlightedText, so they differ only on
    // unselected rows.
    for (const auto& p : plain) t.setTone(p.tone, {p.text, onSelection});
    return t;
}
