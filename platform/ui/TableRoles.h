// The item roles of a table's models: what a TableModel answers for its
// sections and rows (facts: texts, pictures, tones, never colours), and what
// the flat model a TableView lays out adds for painting (the table's own
// images and lines, the open row's buttons).
// The row painter (TableRowPainter) draws a row or a section header from
// these roles and its style option alone.
#pragma once

#include <Qt>

enum TableRole : int {
    // A row's or a section header's shown title.
    TitleRole = Qt::UserRole + 1,
    DetailRole,
    AvatarRole,        // QPixmap (none: initials)
    InitialsRole,
    IndexLetterRole,
    ContactIdRole,
    AccessoryRole,     // int (TableCellAccessoryType)
    RowStyleRole,      // int (TableRowStyle)
    EnabledRole,       // false: a disabled row (drawn faded, not selectable)
    SwipeActionsRole,  // QStringList of the actions' titles
    TitleMarksRole,    // QVariantList of QPoint(start, length)
    HeaderRole,        // true on a section item
    DetailMarksRole,   // QVariantList of QPoint(start, length)
    InitialsSeedRole,  // int: which avatar colour (negative: the accent)
    TrailingIconRole,  // QIcon (none: no trailing button)
    TrailingNameRole,
    RadioRole,         // the check box is a radio button
    WrapsTitleRole,
    DetailWidthRole,   // int (0: the detail's own width)
    SheetColumnsRole,  // QVariantList of QVariantList(text, QPixmap or nothing) of a sheet row
    SheetColumnWidthRole,  // int: the width of each of a sheet row's columns
    // int (TableTextTone) of the title, the detail and their marks; the
    // painter takes their colours from its tone table (TableTones).
    TitleToneRole,
    DetailToneRole,
    MarkToneRole,
    ShownSelectedRole,  // the row drawn on the selection's background

    // Answered by the table's flat model only.
    AccessoryImageRole,  // QPixmap of the disclosure arrow (none: drawn)
    CheckImageRole,      // QPixmap of the check box as it stands (none: drawn)
    SeparatorColorRole,  // QColor of the line under a row
    ContentWidthRole,    // int: the width a row's content takes (room left for the section index)
    SwipeButtonsRole,    // QVariantList of QVariantList(QRect in the row, title, int tone) of the open row
    FocusFrameRole,      // true on the keyboard's current row while the table has the focus
};
