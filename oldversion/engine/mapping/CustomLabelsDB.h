// The custom labels the user typed while mapping columns, per label type,
// in the SQLite file "mapfields_customlabels.sqlite" of the Library folder:
//   labels (labeltype integer, labelkey, labelvalue, modified integer)
// keyed by (labeltype, labelkey), where labelkey is the label trimmed and
// lower-cased, labelvalue the trimmed label with its case and modified the
// calendar second (Clock::wallSeconds) of its last insert or change. Every value
// reaches SQLite as a bound parameter.
//
// One process-wide instance (shared()); any thread may call it (each operation
// runs as one unit under the store's lock; listings are returned by value).
// Failures are logged; writes are then dropped and listings are empty.
#pragma once

#include <string>
#include <vector>

#include "oldversion/engine/mapping/MappingDatabase.h"

class CustomLabelsDB {
  public:
    static constexpr const char* kFileName = "mapfields_customlabels.sqlite";

    // Label types (not the label kinds of ColumnHeaderMapField).
    enum LabelType : int {
        kPhone = 0,
        kEmail = 1,
        kURL = 2,
        kInstantMessage = 3,
        kSocialProfile = 4,
        kAddress = 5,
        kRelatedName = 6,
        kAssociatedDate = 7,
    };

    static CustomLabelsDB& shared();

    std::string dbPath() const { return database_.path(); }

    // Adds a label, or renames it when only its case changed (which makes it
    // the newest); the same text again changes nothing.
    void addCustomLabel(const std::string& label, int type);
    // Removes a label, ignoring case and surrounding blanks.
    void removeCustomLabel(const std::string& label, int type);
    // The labels of a type, newest first.
    std::vector<std::string> getAllLabelsWithType(int type);

  private:
    CustomLabelsDB();
    MappingDatabase database_;
};
