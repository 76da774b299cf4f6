// One contact of the address-book folder as a vCard (3.0 or 4.0) file: the
// properties the store models mapped to and from a DevContact, its
// CATEGORIES as group names and its UID. Writing over an existing card keeps
// every line the store does not model, and every modelled line whose value
// did not change, byte for byte: only what was edited is written anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contacts/DevContact.h"
#include "platform/native/content_lines.h"

struct DevContactCard {
    // The most categories a card may name. Each becomes a group of its
    // address book, and a card of a few MiB naming hundreds of thousands of
    // them held a read of the folder for minutes and gigabytes; no address
    // book files one contact under that many.
    static constexpr size_t kMaxCategories = 10000;
    // The most lines (folded lines counted once) a card may hold. A line
    // read takes some forty times its bytes: a card of 60 MiB of short
    // lines, under the size bound, took 2.2 GB to read, and the folder's
    // readers read several cards at once; no contact has that many lines.
    static constexpr size_t kMaxLines = 100000;

    DevContact contact;  // every key set
    std::vector<std::string> categories;
    std::string uid;
    std::string version;             // "3.0" or "4.0" (as the card says)
    std::vector<ContentLine> lines;  // between BEGIN:VCARD and END:VCARD

    // Reads the first vCard of `bytes`. A line that is not UTF-8 has its
    // value decoded from the character set its CHARSET parameter names, else
    // (or when not text in it) from Windows-1252 (Latin-1); so has a
    // quoted-printable value (vCard 2.1), once decoded. False with a reason when the bytes hold a NUL
    // or no card, hold no complete BEGIN:VCARD .. END:VCARD, or a line
    // cannot be split into name and value, or hold more than kMaxLines
    // lines or name more than kMaxCategories categories.
    [[nodiscard]] bool read(std::string_view bytes, std::string& reason);
    // Reads `contact`, `categories`, `uid` and `version` as read() does,
    // for a reader that writes nothing back: `lines` is left empty (a write
    // then makes a new card).
    [[nodiscard]] bool readContact(std::string_view bytes, std::string& reason);

    // Where the card read() reads lies in `bytes`: from the start of its
    // BEGIN:VCARD line to the end of its END:VCARD line, line break included
    // (as bytes of the file, before any character set is decoded). False
    // when the bytes hold no complete card. The bytes around it are what a
    // file of several cards holds besides.
    static bool span(std::string_view bytes, size_t& begin, size_t& end);

    // The bytes of this card with `contact`, `categories` and `uid` written
    // over the lines read (none for a new card, which becomes vCard 3.0).
    // What each line held is taken from the read, not decoded again: a line
    // is kept when the values given hold what it held as read. Lines set by
    // hand instead of read are decoded first. The lines written anew end as
    // the card's BEGIN line does (LF alone or CRLF); a new card's with CRLF.
    std::string write(const DevContact& contact, const std::vector<std::string>& categories,
                      const std::string& uid) const;

    // How many values this thread has decoded from a named character set.
    static uint64_t charsetDecodesForTesting();

    // What the read found one line to hold.
    struct LineFill {
        uint64_t print = 0;  // a fingerprint of the value it held (see DevContactCard.cpp)
        uint32_t item = 0;   // the list item it is, for a line of a list
        int32_t group = -1;  // its item group (any case), -1 when it has none
        uint8_t slot = 0;    // what of the contact it fills, 0 for nothing
    };

  private:
    [[nodiscard]] bool read(std::string_view bytes, std::string& reason, bool forWriting);
    // Fills contact, categories, uid, version and fills_ from `lines`;
    // without `prints`, each line's fingerprint is left out (and fills_ is
    // left empty).
    void decodeLines(bool prints = true);

    std::vector<LineFill> fills_;  // one for each line of `lines`
    bool lf_ = false;              // the card's lines end with LF alone (as vdirsyncer writes)
};
