/*
 * Builds the error value of the column map, with its message translated and filled once, at
 * creation, through the shared translation helper.
 */
#include "oldversion/engine/mapping/FieldsMapError.h"

#include "oldversion/engine/MyTranslationHelper.h"

FieldsMapError FieldsMapError::make(const char* domain, const std::string& message, int32_t code,
                                    const std::vector<FormatArg>& args) {
    FieldsMapError error;
    error.domain = domain;
    error.code = code;
    error.message = MyTranslationHelper::shared().localizedFormat(message, args);
    return error;
}
