// The book service's writes of the process's user defaults, in turn with the
// other writes: values every reader sees at once and whose file is written
// once, on the worker, or a change of the caller's own. A file that cannot
// be written is the store side's failure. The calls are those of
// QXBookService of the same names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "services/book/service/QXBookService.h"

class UserDefaults;

class QXSettingsWrites {
  public:
    using WritePtr = QXBookService::WritePtr;

    static WritePtr changeSettings(std::function<void(UserDefaults& defaults)> change);
    static WritePtr setSetting(const std::string& key, std::variant<std::string, int64_t, double, bool> value);
    static WritePtr setSettings(std::vector<QXBookService::Setting> settings);
};
