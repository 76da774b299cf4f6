// Turns an old contact record into one spreadsheet row and a row back into a
// record, following a list of column mappings (ColumnHeaderMapField):
// the Custom export writes rows (getColumnHeaders, getARowFromAContact), the
// import with a column map reads them (getAContactFromARow). It also gives a
// file column its stored mapping when a file is opened
// (getMapFieldFromColumnHeader, which asks CustomMapFieldsDB).
//
// Export columns: one mapping expands to fieldCount numbered columns
// ("Mobile", "Mobile2", ...); the parts of one instant-message, social-profile
// or address label sit side by side (service, user name; street, city, state,
// ZIP, country, country code) at the place of the group's head (its service or
// street mapping, checked or not); everything else keeps the order of the
// mappings. Columns are ordered by (base position, part + occurrence ×
// 10 × fieldCount), so a mapping of many columns never runs into the next
// mapping's place.
//
// Import: photo cells are taken only from inside the import's folders (the
// file root and the folders of pictures taken out of the file): a bare name
// is searched below the file root, a relative path is resolved there and may
// not climb out with "..", an absolute path must lie inside one of them.
//
// An object is used by one thread at a time; it keeps no other state than its
// fields and the expanded columns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/FileNameIndex.h"

class FieldsMapUtil {
  public:
    // A cell of an imported row: a text, an integer or a floating-point number;
    // any other kind (std::monostate) is skipped.
    using Cell = std::variant<std::monostate, std::string, int64_t, double>;

    // One export column: its mapping (position in columnMapFields), its
    // occurrence j (0-based) and its sort key.
    struct ExpandedColumn {
        int64_t base = 0;  // position of the mapping, or of its group's head
        int64_t part = 0;  // part number (1..6) + j × 10 × fieldCount
        int32_t occurrence = 0;
        size_t mapping = 0;
    };

    FieldsMapUtil() = default;
    explicit FieldsMapUtil(std::vector<ColumnHeaderMapField> mapFields,
                           std::string rootPath = std::string());

    // A new mapping for file column colNo (0-based) with this header: the
    // stored mapping of the header when there is one (the file's own header
    // text kept), else unmapped; colIndex = colNo + 1. An empty header reads as
    // "[A]", "[B]", ... and is not looked up.
    static ColumnHeaderMapField getMapFieldFromColumnHeader(const std::string& header,
                                                            int32_t colNo);

    // Export: the header of every export column (rebuilds expandedColumns).
    std::vector<std::string> getColumnHeaders();
    // The mapping behind export column n; null when n is not a column.
    const ColumnHeaderMapField* getMapFieldAtColNo(int32_t n) const;
    // One text per export column (getColumnHeaders first).
    std::vector<std::string> getARowFromAContact(const ContactsObject& contact) const;

    // Import: cell i is read with mapping i. nullopt when there are no
    // mappings or the record has no first, middle or last name and no company.
    std::optional<ContactsObject> getAContactFromARow(const std::vector<Cell>& row) const;

    std::vector<ColumnHeaderMapField> columnMapFields;
    std::string fileRootPath;                 // where photo names are searched; "" for none
    std::vector<std::string> pictureFolders;  // folders of pictures taken out of the file
    bool loadFullImage = true;
    bool saveThumbnail = false;
    // The serial-day system of number cells in date columns: nullopt for that
    // of the .xls workbook this thread reads, else 1904 (true) or 1900.
    std::optional<bool> date1904 = false;
    std::vector<ExpandedColumn> expandedColumns;

  private:
    OldDate dateOfCell(const Cell& cell, const std::string& text, const ColumnHeaderMapField& field,
                       bool retryWithoutFormat) const;
    std::string photoPathOfCell(const std::string& text) const;

    // The names below fileRootPath, walked at the first photo named without
    // a folder (copies of this object share it).
    mutable std::shared_ptr<FileNameIndex> rootIndex_;
};
