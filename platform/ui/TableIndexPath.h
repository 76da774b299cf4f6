// A row's place in a sectioned table, and the mark a row may show at its
// right edge: the two small values every table model, view and screen speaks
// in.
#pragma once

// A row of a sectioned table: its section and its place in the section.
struct IndexPath {
    int section = -1;
    int row = -1;
    bool isValid() const { return section >= 0 && row >= 0; }
    bool operator==(const IndexPath& o) const { return section == o.section && row == o.row; }
    bool operator!=(const IndexPath& o) const { return !(*this == o); }
};

// What a row shows at its right edge: nothing, or the disclosure chevron.
enum class TableCellAccessoryType { None = 0, DisclosureIndicator = 1 };
