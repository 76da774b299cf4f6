// The five-part name of a person (prefix, given, middle, family name, suffix),
// composed by name order; the merge compares and shows candidate names by it.
#pragma once

#include <cstdint>
#include <string>

class QXCContactName {
  public:
    std::string prefix;
    std::string first;
    std::string middle;
    std::string last;
    std::string suffix;

    QXCContactName() = default;
    // Each part is copied and trimmed of blanks.
    QXCContactName(const std::string& prefix, const std::string& first, const std::string& middle,
                   const std::string& last, const std::string& suffix);

    // True when all five parts are empty.
    bool isEmpty() const;
    // Prefix, then first, middle, last (nameOrder not 0) or last, middle,
    // first, joined with single blanks, empty parts skipped; no suffix.
    std::string compose(int32_t nameOrder) const;
};
