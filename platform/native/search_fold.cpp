/*
 * Folds a UTF-8 text in one pass: ASCII bytes take a short path, while other code points are
 * decomposed by ICU and their parts go through appendFolded() one by one. "É" becomes E and a
 * combining acute accent, of which "e" remains.
 */
#include "platform/native/search_fold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "platform/native/util.h"

namespace {

// Appends the code point case-folded, unless it is a nonspacing mark.
void appendFolded(std::string& out, UChar32 c) {
    if (u_charType(c) == U_NON_SPACING_MARK) return;
    util_append_utf8(out, static_cast<uint32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
}

}  // namespace

std::string search_fold(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    // Without the normalizer the folding goes on by case alone, and precomposed letters keep their
    // accents.
    if (U_FAILURE(status)) nfd = nullptr;
    const int32_t len = static_cast<int32_t>(text.size());
    int32_t i = 0;
    UChar decomposition[32];
    while (i < len) {
        const unsigned char byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte));
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(text.data(), i, len, c);
        // U8_NEXT yields a negative value for malformed UTF-8 but still moves i on, so the loop
        // ends and the bad bytes become U+FFFD.
        if (c < 0) c = 0xFFFD;
        status = U_ZERO_ERROR;
        const int32_t n = nfd != nullptr ? unorm2_getDecomposition(nfd, c, decomposition, 32, &status) : -1;
        // A negative n means that the code point has no decomposition.
        if (n <= 0 || U_FAILURE(status)) {
            appendFolded(out, c);
            continue;
        }
        for (int32_t k = 0; k < n;) {
            UChar32 part;
            U16_NEXT(decomposition, k, n, part);
            appendFolded(out, part);
        }
    }
    return out;
}
