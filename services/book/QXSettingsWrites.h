// The book service's writes of the process's user defaults, in turn with the
// other writes: a value every reader sees at once and whose file is written
// on the worker, or a change of the caller's own. The calls are those of
// QXBookService of the same names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "services/book/QXBookService.h"

class UserDefaults;

class QXSettingsWrites {
  public:
    using WritePtr = QXBookService::WritePtr;

    static WritePtr changeSettings(std::function<void(UserDefaults& defaults)> change);
    static WritePtr setSetting(const std::string& key, std::variant<std::string, int64_t, double, bool> value);
};
