// The theme's look for the lists of the import screens, which hold a table
// beside other controls (the table screens' base gives its own table this
// look): rows, separators, texts and check marks in the current theme's
// colours. Called when a screen builds its table and at every theme change.
// Main thread only.
#pragma once

class TableView;

void styleImportTable(TableView* table);
