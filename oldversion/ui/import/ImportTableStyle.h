// The import screens' shared looks. styleImportTable: the lists, which hold
// a table beside other controls (the table screens' base gives its own table
// this look): rows, separators, texts and check marks in the current theme's
// colours; called when a screen builds its table and at every theme change.
// styleImportButton: a rounded button in that colour with white text.
// keyImportButton: Return presses the button when it has the focus, as Space
// does (every button of these screens, so that they are driven by keyboard).
// Main thread only.
#pragma once

#include "ui/main/theme/QXGlobal.h"

class QPushButton;
class TableView;

void styleImportTable(TableView* table);
void styleImportButton(QPushButton* button, QXThemeColor color);
void keyImportButton(QPushButton* button);
