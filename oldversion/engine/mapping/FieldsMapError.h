// The error of the import and export with a column map: its domain
// ("ImportWithFieldsMapErrorDomain" or "ExportWithFieldsMapErrorDomain"), its
// code (the positive codes of each class) and the message the screens show,
// already translated and filled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oldversion/engine/SafeFormatter.h"

struct FieldsMapError {
    std::string domain;
    int32_t code = 0;
    std::string message;

    const std::string& localizedDescription() const { return message; }

    // The error of a domain with the message (an English key) translated
    // through the old version's texts, then filled with the arguments.
    static FieldsMapError make(const char* domain, const std::string& message, int32_t code,
                               const std::vector<FormatArg>& args);
};
