#include "core/QXCLabelText.h"

#include <mutex>
#include <unordered_map>

#include "core/QXCShortTextMap.h"

namespace {

// Texts longer than this are held by their label: the shared table is for the
// short words that repeat across a book.
constexpr size_t kLongestShared = 64;
// The table stops taking new texts once it holds this many bytes of them, so
// that a file of ever-new labels cannot grow it without bound; later texts
// are held by their labels.
constexpr size_t kSharedBudget = size_t{1} << 20;

using TextMap = std::unordered_map<std::string_view, const std::string*>;

// The process-wide table. It and its texts live until the process ends
// (labels anywhere may point at them), so it is never destroyed.
struct SharedTexts {
    std::mutex mutex;
    TextMap texts;  // keys view the texts they map to
    size_t bytes = 0;
};

SharedTexts& shared_texts() {
    static SharedTexts* table = new SharedTexts;
    return *table;
}

// The shared copy of `text`, made if the table still takes it; null when not.
const std::string* shared_text(std::string_view text) {
    // Each thread remembers the texts it has found, so that reading a book's
    // labels takes no lock once its few label texts have been seen.
    if (text.size() > kLongestShared) return nullptr;
    thread_local QXCShortTextMap<const std::string*> seen;
    if (const std::string* const* hit = seen.find(text)) return *hit;
    SharedTexts& table = shared_texts();
    const std::string* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        if (const auto hit = table.texts.find(text); hit != table.texts.end()) {
            found = hit->second;
        } else if (table.bytes + text.size() + sizeof(std::string) <= kSharedBudget) {
            found = new std::string(text);
            table.texts.emplace(*found, found);
            table.bytes += text.size() + sizeof(std::string);
        }
    }
    if (found != nullptr) seen.insert(*found, found);
    return found;
}

}  // namespace

const std::string& QXCLabelText::empty_text() {
    static const std::string empty;
    return empty;
}

uintptr_t QXCLabelText::make(std::string_view text) {
    if (text.empty()) return 0;
    if (const std::string* shared = shared_text(text)) return reinterpret_cast<uintptr_t>(shared);
    return reinterpret_cast<uintptr_t>(new std::string(text)) | kOwned;
}

uintptr_t QXCLabelText::own(const std::string& text) {
    return reinterpret_cast<uintptr_t>(new std::string(text)) | kOwned;
}

static_assert(alignof(std::string) > 1, "the owned mark takes the low bit of the pointer");
static_assert(sizeof(QXCLabelText) == sizeof(void*));
