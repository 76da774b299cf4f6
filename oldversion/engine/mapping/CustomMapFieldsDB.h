// The store of column mappings the user taught the old version, the SQLite
// file "mapfields_custom.sqlite" in the Library folder:
//   user_mapfields (columnheader, data blob)   the import map of a column
//       header, keyed by the header's key (headerKey);
//   custom_mapfields (fieldid, label, columnheader, data blob)   the columns
//       of the Custom export, keyed by field number and trimmed label;
//   app_mapfields   created and left empty.
// `data` is the mapping's archive (ColumnHeaderMapField::archive). Every value
// reaches SQLite as a bound parameter.
//
// One process-wide instance (shared()). Any thread may call it: each operation
// runs as one unit under the store's lock, and look-ups hand their result back
// by value. Failures are logged; writes are then dropped and look-ups find
// nothing. A stored archive that does not decode counts as no row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/mapping/MappingDatabase.h"

class CustomMapFieldsDB {
  public:
    static constexpr const char* kFileName = "mapfields_custom.sqlite";

    static CustomMapFieldsDB& shared();

    // The file in the current Library folder.
    std::string dbPath() const { return database_.path(); }

    // The key a column header is stored under: lower-cased, spaces and tabs
    // trimmed from both ends, then every space and every digit 0-9 removed
    // ("Phone 2", "phone1" and " PHONE " all give "phone").
    static std::string headerKey(const std::string& header);

    // Stores a mapping: customized into custom_mapfields by (field, label),
    // otherwise into user_mapfields by the header's key. A stored mapping that
    // is sameAs the new one is left as it is.
    void addMapField(const ColumnHeaderMapField& field, bool appReserved, bool customized);
    void addMapFieldAppReserved(const ColumnHeaderMapField& field, bool appReserved) {
        addMapField(field, appReserved, false);
    }
    void addMapFieldCustomized(const ColumnHeaderMapField& field, bool customized) {
        addMapField(field, false, customized);
    }
    void removeMapField(const std::string& columnHeader);
    void removeAllCustomMapFields();
    // The Custom export's whole choice in one transaction: every stored
    // column removed, then each record stored as addMapFieldCustomized does
    // (a later record of the same field and label replaces an earlier one).
    // A failure keeps the stored choice as it was (logged); true when stored.
    bool replaceAllCustomMapFields(const std::vector<ColumnHeaderMapField>& fields);

    // The stored mapping of a file column header: the import map first, then a
    // Custom export column with that header key. nullopt for a header whose key
    // is empty (the database is not touched) and when nothing is stored.
    std::optional<ColumnHeaderMapField> getMapFieldWithColumnHeader(
        const std::string& columnHeader);
    // The Custom export column of a field and label (trimmed; nullopt as "").
    std::optional<ColumnHeaderMapField> getMapFieldWithFieldId(
        int fieldId, const ColumnHeaderMapField::OptionalText& label);

    // Set at creation, never consulted.
    bool allowOverwriteAppReserved = true;

  private:
    CustomMapFieldsDB();
    // Stores one record inside an operation; false when a statement failed.
    static bool storeMapField(MappingDatabase::Session& session, const ColumnHeaderMapField& field,
                              bool customized);
    MappingDatabase database_;
};
