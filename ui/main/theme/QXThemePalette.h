// The application palette of the current theme, made from the colour cache
// (QXGlobal), so that every widget reads its colours from palette roles:
//   Window bg1, WindowText text_dark          plain backgrounds and their texts
//   Base table_bg, Text table_text            rows, fields and their texts
//   AlternateBase table_section_bg            section headers
//   PlaceholderText placeholder               placeholders, captions
//   Button bg1, ButtonText blue, Link blue    text buttons (alerts, the card)
//   LinkVisited light_blue                    counts beside a row's title
//   BrightText red                            destructive actions
//   Highlight table_pressed_bg,               a pressed or selected row and
//   HighlightedText text_dark                 its text
//   ToolTipBase dark_blue, ToolTipText white  tips and the bottom button
//   Mid table_divider, Midlight bg3,          dividers, scroll bar grooves
//   Light bg2, Dark/Shadow light_gray         and handles
// The disabled texts are text_light.
//
// QXGlobal::reloadColor() hands it to every application window (and each
// window made later); the windows' children inherit it. The application's
// own palette stays the desktop's, so that its dark style can still be told.
#pragma once

#include <QPalette>

QPalette QXThemePalette();
