// The colours a table paints its rows' tones, section headers and swipe
// buttons in: what each tone (TableTextTone) means, said once per theme.
// Each tone has its colour as text on a row and its colour as text on a row
// shown selected (the selection's background is not the row's, so a tone
// readable on one need not be on the other). A swipe button is filled with
// its tone's text colour, its title in `buttonTitle`.
//
// A table without tones of its own (TableView::setTones) takes fromPalette()
// of its palette; an application with a theme fills one from the theme and
// hands it to its tables, again at every theme change.
#pragma once

#include <QColor>
#include <QPalette>
#include <array>

#include "platform/ui/TableModel.h"

struct TableToneColor {
    QColor text;      // on the row's background
    QColor selected;  // on the selection's background
};

struct TableTones {
    QColor rowBackground;
    QColor selectedBackground;
    QColor headerBackground;
    QColor headerText;
    QColor buttonTitle;  // a swipe button's title, on its tone's colour

    const TableToneColor& tone(TableTextTone tone) const;
    void setTone(TableTextTone tone, TableToneColor colors);
    // A tone's colour on a row drawn selected or not.
    QColor textColor(TableTextTone tone, bool selected) const;

    // The palette's own pairs: Text, PlaceholderText, Link, the disabled
    // WindowText on Base; HighlightedText on Highlight; headers in
    // WindowText on AlternateBase; destructive buttons and texts in a red
    // (a palette has no role for one).
    static TableTones fromPalette(const QPalette& palette);

    std::array<TableToneColor, kTableTextTones.size()> tones;
};
