// One container (account) of the phone's contact store in the pickers: its
// type as the store reports it, identifier, name and contacts (shared
// QXContact records). Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oldversion/engine/QXContact.h"

class QXTBSource {
  public:
    QXTBSource(std::string sourceId, std::optional<std::string> name, int32_t sourceType)
        : sourceType(sourceType), sourceId(std::move(sourceId)), name(std::move(name)) {}

    int32_t sourceType = 0;
    std::string sourceId;
    std::optional<std::string> name;  // nullopt when the store gives none
    std::vector<std::shared_ptr<QXContact>> contacts;

    // The title of the source: "iCloud" (translated) for the type 4 source
    // named "Card", "On My <device>" for a nameless type 0 source, else the name.
    std::string getLocalizedName() const;
    // The translated word of the type code, the empty text for unknown codes.
    std::string getLocalizedType() const;
    int32_t getMemberCount() const { return static_cast<int32_t>(contacts.size()); }
    int32_t getCheckedCount() const;
    void checkAll();
    void uncheckAll();
};
