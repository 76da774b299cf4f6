/*
 * Applies the current theme's look to the import tables and buttons. Both the table and the button
 * functions return at once on null.
 */
#include "oldversion/ui/import/ImportTableStyle.h"

#include <QPalette>
#include <QPushButton>

#include "oldversion/ui/OldFilledButton.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/TableView.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeTableTones.h"

void styleImportTable(TableView* table) {
    if (!table) return;
    table->setTableBackgroundColor(QColor(Qt::transparent));
    // The colours and pixmaps are read at this call and kept by the table, so a theme change shows
    // only when the function runs again.
    table->setSeparatorColor(QXGlobal::color(QXThemeColor::table_divider));
    QPalette palette = table->palette();
    palette.setColor(QPalette::Text, QXGlobal::color(QXThemeColor::text_dark));
    table->setPalette(palette);
    table->setTones(QXThemeTableTones());
    table->setRadioImages(QPixmap::fromImage(ImageLibrary::imageNamed("icn_radio.png")),
                          QPixmap::fromImage(ImageLibrary::imageNamed("icn_radio_checked.png")));
    // Comes last, so that the rows are built again with the tones and images set above.
    table->reloadData();
}

void keyImportButton(QPushButton* button) {
    if (button) button->setAutoDefault(true);
}

void styleImportButton(QPushButton* button, QXThemeColor color) {
    if (!button) return;
    OldFilledButton::look(button, color);
    keyImportButton(button);
}
