// One column of a contact workbook: which contact property it holds, under
// which header text, and for repeated or labeled columns which value of the
// contact's list it stands for. Made from a header cell (import), a property
// id (fixed export columns) or a contact's label (labeled export).
//
// The two switches over the property id that carry a cell into a contact and
// a contact into a cell live here as free functions.
#pragma once

#include <cstdint>
#include <string>

#include "core/QXCContact.h"
#include "core/QXCLabel.h"
#include "formats/sheet/QXCSheetCell.h"
#include "formats/sheet/SheetCellText.h"
#include "vocabulary/QXCDateFormatter.h"
#include "vocabulary/QXCLanguageHelper.h"
#include "vocabulary/QXCPropertyIds.h"

class QXCColumnField {
  public:
    bool valid = false;
    // Header text without a trailing number, trimmed (import), or as written (export).
    std::string header;
    QXCPropertyId propertyId = 0;
    // Import: the header's trailing number 1..100, or 0. Export: which of the
    // columns with the same header this is, from 0.
    int32_t subIndex = 0;
    // Import, address-part columns (37..51): the position of the address they fill.
    int32_t order = 0;
    // Custom label of a column with id 24, 30 or 36.
    std::string label;

    QXCColumnField() = default;
    // The column of a header cell (any of the ten languages).
    explicit QXCColumnField(const std::string& headerText);
    // The column of a property with its header in a language.
    QXCColumnField(QXCPropertyId id, const std::string& language);
    // The column of one labeled value of a contact (its label an English key or custom text).
    QXCColumnField(const QXCLabel& valueLabel, const std::string& language);

    bool isValid() const { return valid; }
};

// The label of the address an address-part column (WorkStreet .. OtherCountry)
// fills: "work", "home" or "other"; null for any other column.
const char* sheet_address_slot(QXCPropertyId id);

// Prepares the address slot that an address-part column (37..51) fills in the
// scratch contact the reader copies into every contact it reads.
void sheet_add_column_field(const QXCColumnField& column, QXCContact& scratch);

// Stores one cell into the contact by the column's property (group names are
// the reader's work, id 1 does nothing here). Pictures are found below
// picturesRoot, through `pictures` (a listing of that folder) when given.
void sheet_apply_cell_to_contact(const QXCColumnField& column, const QXCSheetCell& cell,
                                 bool isXlsx, int32_t row, int32_t col,
                                 const std::string& picturesRoot, QXCContact& contact,
                                 const UtilFileListing* pictures = nullptr);

// Writes the cell text of the column for the contact (the text is replaced);
// for the photo column also the cell's imagePath (embedded) and photoPath,
// the path of the copied photo (empty without one).
void sheet_cell_text_from_contact(const QXCColumnField& column, const QXCContact& contact,
                                  const QXCGroupList& groups, const QXCDateFormatter& formatter,
                                  int32_t photoNumber, int32_t phonesPerCell,
                                  const std::string& imageFolder, const std::string& language,
                                  bool imageEmbedded, QXCSheetCell& cell, std::string& photoPath);
