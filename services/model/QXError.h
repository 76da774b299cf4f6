// An error as the screens show it in their alerts, over one shared core error
// record (copies share it). Made by the contact manager facade and the task
// fronts from a copy of the record they hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/QXCError.h"

class QXError {
  public:
    // Shares the record; a null pointer gets a record of the generic failure
    // (-1, no site) so that an error object always has a message.
    explicit QXError(std::shared_ptr<QXCError> record);

    // The base text of the result code in the user's language (the English
    // text is the key of the string table), then " (code: N)" for the failure
    // site, " [extra]", a line feed and the detail, and finally the numbered
    // placeholders %1$s, %2$s, ... replaced by the arguments as plain text.
    std::string localizedMessage() const;
    int32_t retCode() const { return wrapper->getRetCode(); }
    int32_t errorCode() const { return wrapper->getErrorCode(); }

  private:
    std::shared_ptr<QXCError> wrapper;
};
