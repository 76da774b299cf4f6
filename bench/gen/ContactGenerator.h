// Synthetic contacts for the benchmarks: every field kind, names in several
// scripts (Latin with accents, Cyrillic, Greek, Chinese, Japanese), a share of
// duplicates by name, phone and e-mail, and optionally small photo files.
// The same seed and options always give the same contacts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCContact.h"

struct ContactNamePiece;

struct ContactGeneratorOptions {
    uint64_t seed = 1;
    // Shares (0..1) of contacts that repeat the name, a phone number or an
    // e-mail address of an earlier contact.
    double duplicateNameShare = 0.05;
    double duplicatePhoneShare = 0.05;
    double duplicateEmailShare = 0.05;
    // Share of contacts that are organisations (only an organisation name).
    double organizationShare = 0.08;
    // When not empty, a share of the contacts get a small PNG photo written
    // into this folder (which must exist) with hasImage and imageFilePath set.
    std::string photoFolder;
    double photoShare = 0.2;
};

class ContactGenerator {
  public:
    explicit ContactGenerator(const ContactGeneratorOptions& options = ContactGeneratorOptions());

    // The next contact of the sequence; filled like a file reader fills one
    // (lists cleaned, kind and name order set).
    std::shared_ptr<QXCContact> next();

    // The next `count` contacts.
    std::vector<std::shared_ptr<QXCContact>> generate(size_t count);

    // Number of contacts made so far, and of photo files written.
    size_t generatedCount() const { return count_; }
    size_t photoCount() const { return photos_; }

  private:
    uint64_t random();
    uint32_t below(uint32_t n);  // uniform in [0, n)
    bool chance(double share);
    template <typename T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(static_cast<uint32_t>(N))];
    }

    void makeName(const ContactNamePiece* pieces, size_t count, uint32_t parts, bool capitalise,
                  std::string& text, std::string& ascii);
    void fillName(QXCContact& c, bool duplicate);
    void fillOrganization(QXCContact& c);
    void fillLists(QXCContact& c);
    std::string makePhone(bool duplicate);
    std::string makeEmail(bool duplicate);
    std::string writePhoto();

    ContactGeneratorOptions options_;
    uint64_t state_;
    size_t count_ = 0;
    size_t photos_ = 0;
    // Earlier values that duplicates repeat (bounded pools).
    struct Name {
        std::string first, middle, last, ascii;
    };
    std::vector<Name> names_;
    std::vector<std::string> phones_;
    std::vector<std::string> emails_;
    std::string givenAscii_;  // romanised given name of the contact being made
};
