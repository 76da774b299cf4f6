// Internal state of the vCard codec, shared by its writing and reading sides.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// Buffered input over the open file with cheap positions: a position inside
// the buffer is returned to without a system call.
struct VcfInput {
    FILE* file = nullptr;
    unsigned char buf[65536];
    size_t length = 0;      // bytes in buf
    size_t index = 0;       // next byte
    off_t start = 0;        // file offset of buf[0]
    off_t dataStart = 0;    // where the text begins: after a UTF-8 byte-order mark
    bool refused = false;   // reading stopped at an overlong value: the input stays at its end
    bool countCut = false;  // the card count stopped at an overlong line

    void reset(FILE* f) {
        file = f;
        length = index = 0;
        start = dataStart = 0;
        refused = countCut = false;
    }
    // Ends the input here: every later read gives EOF.
    void refuse() {
        refused = true;
        file = nullptr;
        start += static_cast<off_t>(length);
        length = index = 0;
    }
    int get() {
        if (index < length) return buf[index++];
        if (!file) return EOF;
        start += static_cast<off_t>(length);
        length = fread(buf, 1, sizeof buf, file);
        index = 0;
        return length > 0 ? buf[index++] : EOF;
    }
    // Steps back over the byte just read.
    void unget() {
        if (index > 0) --index;
    }
    off_t tell() const { return start + static_cast<off_t>(index); }
    void seek(off_t pos) {
        if (refused) return;
        if (pos >= start && pos <= start + static_cast<off_t>(length)) {
            index = static_cast<size_t>(pos - start);
            return;
        }
        if (file) {
            clearerr(file);
            fseeko(file, pos, SEEK_SET);
        }
        start = pos;
        length = index = 0;
    }
};

struct VcfState {
    FILE* file = nullptr;  // the one file slot, open for reading or for writing
    bool writing = false;
    bool writeFailed = false;  // a write to `file` fell short (a full disk)
    VcfInput in;  // reading side: the buffered input over `file`

    // Writing side.
    std::string productId;
    int photoMode = 1;
    int itemCount = 0;
    int adrCount = 0;
    int telCount = 0;
    int emailCount = 0;
    int urlImppCount = 0;  // URLs and instant-message addresses share one counter
    int dateCount = 0;
    int relatedCount = 0;

    // Reading side: the photo folder and counter, and the value buffers.
    std::string photoFolder;
    int photoCounter = 1;
    std::string group;  // "itemN" of the current property, empty without one
    std::string familyName, givenName, middleName, prefix, suffix, nickname, bday, photoPath;
    std::string label, labelOut;  // raw and unwrapped label of the last labeled property
    std::string street, city, region, zip, country, countryCode;
    std::string tel, email, url, title, company, department, categories, note;
    std::string service, imppUser, socialUser;
    std::string phoneticFirst, phoneticMiddle, phoneticLast, abdate, relatedName;
    // Scratch buffers of the reading side, kept so that their memory is reused
    // from property to property.
    std::string photoBytes;                       // the decoded photo being read
    std::string head, raw;                        // the current line's head and raw value
    std::string lookHead, lookRaw;                // the same for the lines of a group read ahead
    std::vector<std::string> params, lookParams;  // parameters of those lines
    std::vector<std::string> parts;               // components of a structured value

    ~VcfState() {
        if (file) fclose(file);
    }
    // Closes the file; false when a write to it failed, before or at its
    // flush and close.
    bool closeFile() {
        bool ok = !writeFailed;
        if (file) {
            if (writing) ok = fflush(file) == 0 && ferror(file) == 0 && ok;
            ok = fclose(file) == 0 && ok;
        }
        file = nullptr;
        writing = false;
        writeFailed = false;
        in.reset(nullptr);
        return ok;
    }
    void clearWrite() {
        productId.clear();
        photoMode = 1;
        itemCount = adrCount = telCount = emailCount = urlImppCount = dateCount = relatedCount = 0;
    }
    void clearValues() {
        group.clear();
        for (std::string* s : {&familyName,
                               &givenName,
                               &middleName,
                               &prefix,
                               &suffix,
                               &nickname,
                               &bday,
                               &photoPath,
                               &label,
                               &labelOut,
                               &street,
                               &city,
                               &region,
                               &zip,
                               &country,
                               &countryCode,
                               &tel,
                               &email,
                               &url,
                               &title,
                               &company,
                               &department,
                               &categories,
                               &note,
                               &service,
                               &imppUser,
                               &socialUser,
                               &phoneticFirst,
                               &phoneticMiddle,
                               &phoneticLast,
                               &abdate,
                               &relatedName})
            s->clear();
    }
    void clearAll() {
        closeFile();
        clearWrite();
        photoFolder.clear();
        photoCounter = 1;
        clearValues();
    }
};

// The calling thread's codec state, made on first use.
VcfState& vcf_state();
