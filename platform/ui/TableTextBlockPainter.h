// Paints the two described row styles whose texts wrap in blocks rather
// than sit on lines: a paragraph (a wrapped title and, under it, its detail
// wrapped on the palette's AlternateBase ground) and a sheet row (the row's
// number, then its columns side by side, each a text centred and wrapped in
// a smaller font or a picture, ruled in the palette's Mid colour). Both read
// the index's roles and the style option alone, as the row painter does;
// the title's colour (its tone's) is the row painter's to give.
#pragma once

#include <QStyleOptionViewItem>

class QPainter;

class TableTextBlockPainter {
  public:
    // The width a paragraph's texts wrap at in a row of the given width.
    static int paragraphWidth(int rowWidth);
    static void paintParagraph(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                               const QRect& rect, const QColor& ink);
    static void paintSheetRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index,
                              const QRect& rect, const QColor& ink);
};
