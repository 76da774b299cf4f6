// vCard codec: writes vCard 3.0 in the phone address book's dialect (grouped
// "itemN." properties with "X-ABLabel" lines, quoted-printable values, base64
// photos) and reads vCard 2.1 and 3.0, one property per call.
//
// The codec has one file slot, used for reading or for writing, and fixed-size
// value buffers. That state is kept per thread: a thread opens, uses and closes
// its own file, and jobs on two threads never share a slot. Opening a file
// closes the one the same thread still had open.
//
// Text arguments are UTF-8, NUL-terminated; a null argument is an absent one.
// Unless said otherwise every function returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/native/content_lines.h"

// Product identifier of the files this application writes.
constexpr const char* VCF_PRODUCT_ID = "-//Quorvane//Tabulon 2.5//EN";
constexpr size_t VCF_PRODUCT_ID_MAX = 127;  // bytes kept of a product identifier
constexpr size_t VCF_PHOTO_PATH_MAX = 254;  // bytes of the photo folder and of a photo path

// ---------------------------------------------------------------------------
// Writing. A card is vcf_write_begin, property calls, vcf_write_end; grouped
// properties are numbered item1, item2, ... in the order of the calls, and the
// first of each kind in a card carries ";type=pref".

// Clears the codec state and creates (or truncates) the file. Photo mode 1
// writes the folded "BASE64" photo, any other the one-line "b" photo. 0 or -1.
int vcf_write_open(const char* path, const char* productId, int photoMode);
int vcf_write_begin();
int vcf_write_fn(const char* formattedName);
// N, then NICKNAME when a nickname is passed (the empty one included).
int vcf_write_n(const char* family, const char* given, const char* middle, const char* prefix,
                const char* suffix, const char* nickname);
int vcf_write_phonetic(const char* given, const char* middle, const char* family);
int vcf_write_bday(const char* date);
// The PHOTO property from a file; nothing when the file cannot be read.
int vcf_write_photo(const char* path);
int vcf_write_adr(const char* label, const char* street, const char* city, const char* state,
                  const char* postalCode, const char* country, const char* isoCountryCode);
int vcf_write_tel(const char* label, const char* number);
int vcf_write_email(const char* label, const char* address);
int vcf_write_url(const char* label, const char* url);
int vcf_write_impp(const char* label, const char* service, const char* userName);
int vcf_write_socialprofile(const char* service, const char* userName);
int vcf_write_relatedname(const char* label, const char* name);
int vcf_write_abdate(const char* label, const char* date);
int vcf_write_title_org(const char* jobTitle, const char* department, const char* company);
// CATEGORIES from one category per line (empty lines dropped): commas inside
// a category are escaped as "\,", the categories joined by ','.
int vcf_write_categories(const char* categories);
// NOTE, its commas escaped as "\,".
int vcf_write_note(const char* note);
// 0, or -1 once a write of the file has failed (a full disk): nothing more
// is written to it.
int vcf_write_end();
// Writes one value part in quoted-printable form (every byte as "=XX", a soft
// line break after each 23 bytes when more follow).
int vcf_write_qp(const char* part);

// Closes the open file, read or written; nothing when none is open. 0, or -1
// when a write to the file failed, up to its flush and close (a full disk).
int vcf_close();

// ---------------------------------------------------------------------------
// Reading.

// Property codes of vcf_read_next_property.
enum VcfPropertyCode {
    VCF_PROP_EOF = -1,
    VCF_PROP_BEGIN = 0,
    VCF_PROP_END = 1,
    VCF_PROP_FN = 2,
    VCF_PROP_N = 3,
    VCF_PROP_NICKNAME = 4,
    VCF_PROP_BDAY = 5,
    VCF_PROP_PHOTO = 6,
    VCF_PROP_ADR = 7,
    VCF_PROP_TEL = 8,
    VCF_PROP_EMAIL = 9,
    VCF_PROP_URL = 10,
    VCF_PROP_TITLE = 11,
    VCF_PROP_ORG = 12,
    VCF_PROP_CATEGORIES = 13,
    VCF_PROP_NOTE = 14,
    VCF_PROP_IMPP = 15,
    VCF_PROP_PHONETIC_FIRST = 16,
    VCF_PROP_PHONETIC_MIDDLE = 17,
    VCF_PROP_PHONETIC_LAST = 18,
    VCF_PROP_SOCIALPROFILE = 19,
    VCF_PROP_ABDATE = 20,
    VCF_PROP_RELATEDNAMES = 21,
};

// Bytes kept of each value; a longer value is cut at a character boundary.
constexpr size_t VCF_MAX_NAME = 254;   // family and given name, street, URL, company,
                                       // department, categories
constexpr size_t VCF_MAX_SHORT = 127;  // middle name, prefix, suffix, nickname, labels,
                                       // city, state, country, phone, e-mail, title,
                                       // service, user names, phonetic names, related name
constexpr size_t VCF_MAX_CODE = 39;    // postal code, ISO country code
constexpr size_t VCF_MAX_DATE = 19;    // BDAY and X-ABDATE texts
constexpr size_t VCF_MAX_NOTE = 16383;
// Bytes of one line or one value (its folded lines together, a photo's data
// included) that are read at most: a longer one is refused, and the reading
// stops there.
constexpr uint64_t VCF_MAX_VALUE_BYTES = CONTENT_MAX_VALUE_BYTES;

// Clears the codec state, opens the file for reading and keeps the photo
// folder (at most VCF_PHOTO_PATH_MAX bytes; decoded photos go there as
// "<folder>/vcardphoto<N>.jpg", N from 1). 0 or -1.
int vcf_read_open(const char* path, const char* photoFolder);
// Number of lines that begin with "BEGIN:VCARD"; the read position is at the
// start of the text (after a UTF-8 byte-order mark, which is skipped) before
// and after. 0 when no file is open for reading.
int vcf_read_count();
// True when the last vcf_read_count stopped at a line longer than
// VCF_MAX_VALUE_BYTES: the cards after it are not counted.
bool vcf_read_count_cut();
// Reads up to the next recognised property, parses it into the buffers and
// gives its code (VcfPropertyCode).
int vcf_read_next_property();
// True once a line or value longer than VCF_MAX_VALUE_BYTES was met: the
// reading stopped there and vcf_read_next_property gives VCF_PROP_EOF.
bool vcf_read_refused();

// Getters: pointers into the codec's buffers, valid until the next property
// is read on the same thread. Labels come without the "_$!<" ">!$_" wrapper.
int vcf_get_family_name(const char** out);
int vcf_get_given_name(const char** out);
int vcf_get_middle_name(const char** out);
int vcf_get_prefix(const char** out);
int vcf_get_suffix(const char** out);
int vcf_get_nickname(const char** out);
int vcf_get_bday(const char** out);
int vcf_get_photo_path(const char** out);
int vcf_get_title(const char** out);
// The categories, one per line: the value split at its unescaped commas.
int vcf_get_categories(const char** out);
int vcf_get_note(const char** out);
int vcf_get_phonetic_first(const char** out);
int vcf_get_phonetic_middle(const char** out);
int vcf_get_phonetic_last(const char** out);
int vcf_get_adr_label(const char** out);
int vcf_get_adr_street(const char** out);
int vcf_get_adr_city(const char** out);
int vcf_get_adr_state(const char** out);
int vcf_get_adr_zip(const char** out);
int vcf_get_adr_country(const char** out);
int vcf_get_adr_country_code(const char** out);
int vcf_get_tel(const char** label, const char** value);
int vcf_get_email(const char** label, const char** value);
int vcf_get_url(const char** label, const char** value);
int vcf_get_abdate(const char** label, const char** value);
int vcf_get_relatedname(const char** label, const char** value);
int vcf_get_impp(const char** label, const char** service, const char** userName);
int vcf_get_org(const char** company, const char** department);
int vcf_get_socialprofile(const char** service, const char** userName);
