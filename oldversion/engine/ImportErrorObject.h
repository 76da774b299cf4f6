// The error of an import step: where it was found, its import code
// (ContactsUtilObject::kImport...) and the message the import screens show.
#pragma once

#include <cstdint>
#include <string>

class ImportErrorObject {
  public:
    int32_t rowNo = 0;
    int32_t colNo = 0;
    int32_t errorCode = 0;
    std::string errorMessage;
};
