// The table kit's tone table (TableTones) filled from the current theme's
// colour cache (QXGlobal): what each row tone means in this application.
//   Normal text_dark, Secondary text_light, Accent blue, Destructive red,
//   Count light_blue, Match text_highlight, Dimmed text_light;
//   rows on table_bg, a row shown selected on table_pressed_bg;
//   section headers text_dark on table_section_bg; swipe buttons filled
//   with their tone's colour, titled in white, or in bg1 where white does
//   not read on red at 4.5:1 (the night theme).
// On a selected row a tone keeps its colour where that reads at 4.5:1 on
// table_pressed_bg; otherwise it is taken towards the theme's text (darker
// in a light theme, lighter in a dark one) just until it does.
// The table screens hand it to their tables when styled, again at every
// theme change. Main thread only.
#pragma once

#include <QColor>

#include "platform/ui/TableTones.h"

TableTones QXThemeTableTones();
// A tone shown in `text`: that colour on a row, and on a selected row the
// nearest colour to it that reads at 4.5:1 on the theme's selection.
TableToneColor QXThemeToneColor(const QColor& text);
// `color` moved towards black or white (whichever `background` contrasts
// with more), by the smallest step that brings it to `ratio` against
// `background` (unchanged when it is there already).
QColor QXReadableOn(const QColor& color, const QColor& background, double ratio);
