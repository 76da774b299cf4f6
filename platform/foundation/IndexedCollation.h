// The locale's indexed collation of names, as contact lists use it: names are
// compared with the locale's collation at secondary strength (letters first,
// then accents; case is ignored), and each name falls into one section of the
// list's index ("A" to "Z" and "#" in English). The sections follow ICU's
// alphabetic index for the locale; locales whose index has no Latin letters
// get "A" to "Z" added, and names outside every letter section (digits,
// symbols, empty names) fall into the last section, "#".
// The sections are made on their first use (sorting needs only the
// collator). Instances answer the same whatever the order of calls; any
// thread may use one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class IndexedCollation {
  public:
    // The collation of the process's language, made on first use.
    static const IndexedCollation& current();

    // The collation of a BCP 47 tag or locale name ("en", "sv-SE", "zh_CN");
    // an unknown or empty one gives the root collation with English sections.
    explicit IndexedCollation(const std::string& locale);
    ~IndexedCollation();
    IndexedCollation(const IndexedCollation&) = delete;
    IndexedCollation& operator=(const IndexedCollation&) = delete;

    // The locale the collation was made for, as ICU names it ("en", "sv_SE").
    const std::string& localeName() const;

    // Negative, 0 or positive as a sorts before, with or after b.
    int compare(const std::string& a, const std::string& b) const;
    // A key whose byte order (std::string's operator<) is the collation order.
    std::string sortKey(const std::string& text) const;

    // The positions of the names in collation order; equal names keep their order.
    std::vector<size_t> sortedOrder(const std::vector<std::string>& names) const;
    // Sorts the texts in collation order (stable).
    void sortStrings(std::vector<std::string>& texts) const;

    // The titles of the index, in order; the last is "#".
    const std::vector<std::string>& sectionIndexTitles() const;
    // The section (a position in sectionIndexTitles()) a text belongs to, by
    // its first letters.
    size_t sectionForString(const std::string& text) const;
    // The title of that section.
    const std::string& sectionTitleForString(const std::string& text) const;

  private:
    // Appends the text's sort key (as sortKey gives it) to `out`.
    void appendSortKey(const std::string& text, std::string& out) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
