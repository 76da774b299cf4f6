/*
 * Orders names with an ICU collator and assigns each one to a lettered section of an index. The
 * constructor resolves the locale and prepares the collator, while the section tables are filled
 * behind a once flag by the first section lookup, from the locale kept in Impl. Sorting turns each
 * text into a byte key through appendSortKey, so sortedOrder compares plain bytes and sortStrings
 * applies the positions it returns. Section lookups ask ICU for a bucket number and translate it
 * through sectionOfBucket into a position in titles.
 */
#include "platform/foundation/IndexedCollation.h"

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <cstdint>
#include <string_view>

#include "platform/foundation/ProcessLocale.h"
#include "platform/native/util_native.h"

struct IndexedCollation::Impl {
    std::string localeName;
    icu::Locale locale;
    std::unique_ptr<icu::Collator> collator;
    // The sections are made on their first use: sorting alone (the first
    // window's list of books) does not need ICU's alphabetic index, whose
    // data is most of what the collation reads.
    std::once_flag sectionsMade;
    // Stays null when ICU cannot build an index. The titles then hold just "#", and
    // sectionForString sends every text there.
    std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;
    std::vector<std::string> titles;
    // The section of every bucket of the ICU index.
    std::vector<size_t> sectionOfBucket;

    void makeSections();
    // Every reader of the section tables goes through here. Concurrent first callers block until
    // one of them has filled the tables, which do not change afterwards, so they can be read
    // without a lock.
    const Impl& withSections() {
        std::call_once(sectionsMade, [this] { makeSections(); });
        return *this;
    }
};

namespace {

icu::Locale localeFrom(const std::string& name) {
    std::string tag = ProcessLocale::toLanguageTag(name);
    if (tag.empty()) return icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    // The whole || expression is the condition: a failed status or a bogus locale both give the
    // root locale, so callers need no error path.
    return U_FAILURE(status) || locale.isBogus() ? icu::Locale::getRoot() : locale;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

const IndexedCollation& IndexedCollation::current() {
    // Allocated once and never deleted, so references stay valid while the process exits. The
    // language is read at the first call; a later change does not reach this instance.
    static const IndexedCollation* instance = new IndexedCollation(ProcessLocale::language());
    return *instance;
}

IndexedCollation::IndexedCollation(const std::string& locale) : impl_(std::make_unique<Impl>()) {
    icu::Locale icuLocale = localeFrom(locale);
    impl_->localeName = icuLocale.getName();

    UErrorCode status = U_ZERO_ERROR;
    impl_->collator.reset(icu::Collator::createInstance(icuLocale, status));
    if (U_FAILURE(status) || !impl_->collator) {
        // ICU functions do nothing when handed a status that already holds a failure, so it must
        // be cleared before the second attempt.
        status = U_ZERO_ERROR;
        impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // The collator may still be null if the root attempt failed too; compare and appendSortKey
    // then work on raw bytes. The strength is set here, before other threads can see the object.
    if (impl_->collator) impl_->collator->setStrength(icu::Collator::SECONDARY);
    impl_->locale = icuLocale;
}

// Builds titles and sectionOfBucket together. In English the buckets are an underflow, A to Z and
// an overflow: the letters get sections 0 to 25, the two outer buckets are marked SIZE_MAX, and
// "#" becomes section 26, which then replaces both marks.
void IndexedCollation::Impl::makeSections() {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale has no index letters of its own; English gives A to Z.
    icu::Locale indexLocale = *locale.getLanguage() ? locale : icu::Locale::getEnglish();
    icu::AlphabeticIndex builder(indexLocale, status);
    if (U_SUCCESS(status)) {
        bool hasLatin = false;
        int32_t count = builder.getBucketCount(status);
        for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
            builder.nextBucket(status);
            if (builder.getBucketLabelType() == U_ALPHAINDEX_NORMAL &&
                builder.getBucketLabel() == icu::UnicodeString(u"A")) {
                hasLatin = true;
            }
        }
        // The extra labels must go in before buildImmutableIndex, which takes a fixed snapshot of
        // the builder.
        if (U_SUCCESS(status) && !hasLatin) builder.addLabels(icu::Locale::getEnglish(), status);
        if (U_SUCCESS(status)) index.reset(builder.buildImmutableIndex(status));
        if (U_FAILURE(status)) index.reset();
    }
    if (index) {
        int32_t buckets = index->getBucketCount();
        for (int32_t i = 0; i < buckets; ++i) {
            const icu::AlphabeticIndex::Bucket* bucket = index->getBucket(i);
            // Each bucket pushes exactly one entry, even a null or unlabelled one, because
            // sectionOfBucket is indexed by ICU's bucket number.
            if (bucket && bucket->getLabelType() == U_ALPHAINDEX_NORMAL) {
                sectionOfBucket.push_back(titles.size());
                titles.push_back(utf8(bucket->getLabel()));
            } else {
                sectionOfBucket.push_back(SIZE_MAX);  // the "#" section, below
            }
        }
    } else {
        util_log_native("IndexedCollation: no alphabetic index for " + localeName);
    }
    // The position of "#" is known only after all letters are counted, hence the SIZE_MAX marks
    // until now. "#" is added even without an index, so titles is never empty and size() - 1 is a
    // valid position.
    size_t other = titles.size();
    titles.push_back("#");
    for (size_t& section : sectionOfBucket) {
        if (section == SIZE_MAX) section = other;
    }
}

IndexedCollation::~IndexedCollation() = default;

const std::string& IndexedCollation::localeName() const {
    return impl_->localeName;
}

int IndexedCollation::compare(const std::string& a, const std::string& b) const {
    // Without a collator, or when ICU reports an error below, the order is that of the bytes. The
    // size of the result then varies, so callers may rely on its sign alone.
    if (!impl_->collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = impl_->collator->compareUTF8(a, b, status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string IndexedCollation::sortKey(const std::string& text) const {
    std::string key;
    appendSortKey(text, key);
    return key;
}

void IndexedCollation::appendSortKey(const std::string& text, std::string& out) const {
    if (!impl_->collator) {
        out += text;
        return;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    uint8_t buffer[256];
    // getSortKey returns the length the full key needs, terminator included, even when the buffer
    // is too small. A key of 300 bytes is therefore not taken from the 256-byte buffer but written
    // again, straight into out, at its exact size.
    int32_t length = impl_->collator->getSortKey(unicode, buffer, sizeof buffer);
    const size_t at = out.size();
    if (length <= static_cast<int32_t>(sizeof buffer)) {
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::max(length, 0)));
    } else {
        out.resize(at + static_cast<size_t>(length));
        impl_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(out.data() + at), length);
    }
    // A sort key has no zero byte before its terminator, so one pop is enough. The size check
    // protects the key already in out when nothing was appended.
    if (out.size() > at && out.back() == '\0') out.pop_back();  // the terminator
}

std::vector<size_t> IndexedCollation::sortedOrder(const std::vector<std::string>& names) const {
    // The keys lie back to back in one buffer. Each name is sorted by its
    // key's first eight bytes as one number (zero-padded) and, when those are
    // equal, by the whole key, then by its position: the order a stable sort
    // of the keys gives, with most comparisons made on the numbers alone.
    struct Entry {
        uint64_t head;
        size_t from, size, position;
    };
    std::string keys;
    keys.reserve(names.size() * 24);
    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t from = keys.size();
        appendSortKey(names[i], keys);
        // Entries hold offsets rather than pointers, since keys may reallocate while later names
        // are appended.
        entries.push_back({0, from, keys.size() - from, i});
    }
    for (Entry& e : entries) {
        // The first byte ends up highest, so comparing numbers equals comparing bytes. A key of 2A
        // 05 gives 2A05000000000000 in hexadecimal; missing bytes count as zero.
        for (size_t b = 0; b < 8; ++b)
            e.head = e.head << 8 | (b < e.size ? static_cast<unsigned char>(keys[e.from + b]) : 0u);
    }
    // The view is taken only now that keys has stopped growing; an earlier one could point into
    // freed memory.
    const std::string_view all(keys);
    std::sort(entries.begin(), entries.end(), [all](const Entry& a, const Entry& b) {
        if (a.head != b.head) return a.head < b.head;
        const int order = all.substr(a.from, a.size).compare(all.substr(b.from, b.size));
        return order != 0 ? order < 0 : a.position < b.position;
    });
    std::vector<size_t> order;
    order.reserve(entries.size());
    for (const Entry& e : entries) order.push_back(e.position);
    return order;
}

void IndexedCollation::sortStrings(std::vector<std::string>& texts) const {
    std::vector<size_t> order = sortedOrder(texts);
    std::vector<std::string> sorted;
    sorted.reserve(texts.size());
    // Each position occurs once in the order, so no text is moved from twice.
    for (size_t position : order) sorted.push_back(std::move(texts[position]));
    texts.swap(sorted);
}

const std::vector<std::string>& IndexedCollation::sectionIndexTitles() const {
    return impl_->withSections().titles;
}

size_t IndexedCollation::sectionForString(const std::string& text) const {
    const Impl& sections = impl_->withSections();
    size_t other = sections.titles.size() - 1;
    if (!sections.index || text.empty()) return other;
    UErrorCode status = U_ZERO_ERROR;
    int32_t bucket = sections.index->getBucketIndex(icu::UnicodeString::fromUTF8(text), status);
    // The bucket number is checked against the table before use, so an error or an unexpected
    // number ends in "#" instead of an out-of-range read.
    if (U_FAILURE(status) || bucket < 0 ||
        static_cast<size_t>(bucket) >= sections.sectionOfBucket.size()) {
        return other;
    }
    return sections.sectionOfBucket[static_cast<size_t>(bucket)];
}

const std::string& IndexedCollation::sectionTitleForString(const std::string& text) const {
    // The reference points into this object's titles and lives as long as the object does.
    return impl_->withSections().titles[sectionForString(text)];
}
