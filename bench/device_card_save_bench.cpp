// Saving one device contact of many list items through the address-books
// folder, for cards of 1,000, 10,000 and 50,000 items (the largest a card
// reader takes: 100,000 items make 175,004 lines, over its line limit, and
// such a card is refused); each benchmark gives
// its time per item (per_item), which stays flat while the work grows
// linearly with the card:
//   BM_CardWriteOverCard    the card's bytes made over the card as read
//                           (DevContactCard::write, one number edited);
//   BM_CardReadAndWrite     the card read from its bytes and written over,
//                           as a save does with the card file;
//   BM_FolderSaveOfOneCard  the whole save request that rewrites the card
//                           file (write, fsync, the store's bookkeeping);
//   BM_FolderReadBack       the card rewritten by another program (one number
//                           edited) and the contact read back from the store,
//                           which takes the card in again.
//   BM_CardNoteWrite        a card whose note of 5, 20 and 50 MiB (many
//                           short lines of text) is edited, read and written
//                           over (per_mib: the time per MiB of note).
//   BM_FolderNoteSave       the same note saved through the folder, the card
//                           file rewritten as a save does.
// Three of four numbers have a label of their own, so each is a grouped pair
// of lines (itemN.TEL and itemN.X-ABLabel); the fourth is a mobile number, a
// plain TEL line with a TYPE word.
// CARD_SAVE_DIR=<folder> also writes each card, as the store saves it, to
// <folder>/card-<items>.vcf (bench/card_save_compare.sh hands it to a peer).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/contacts/DevContactStore.h"
#include "tests/support/TempFolder.h"

namespace {

DevContact contactOf(int64_t items) {
    DevContact c;
    c.givenName = "Many";
    c.familyName = "Numbers";
    for (int64_t i = 0; i < items; ++i)
        c.phoneNumbers.push_back({i % 4 == 3 ? std::string(kDevLabelPhoneNumberMobile)
                                             : "line " + std::to_string(i),
                                  "+1 555 " + std::to_string(1000000 + i)});
    return c;
}

void countPerItem(benchmark::State& state, int64_t items) {
    state.counters["items"] = double(items);
    state.counters["per_item"] = benchmark::Counter(
        double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each round reads the card from its bytes and writes `edited` over it, as a
// save does with the card file; a card that does not read stops the benchmark
// with the reason.
void readAndWriteEach(benchmark::State& state, const std::string& bytes, const DevContact& edited,
                      const std::string& uid) {
    for (auto _ : state) {
        DevContactCard card;
        std::string reason;
        if (!card.read(bytes, reason)) {
            state.SkipWithError(reason.c_str());
            break;
        }
        std::string out = card.write(edited, {}, uid);
        benchmark::DoNotOptimize(out);
    }
}

void BM_CardWriteOverCard(benchmark::State& state) {
    const int64_t items = state.range(0);
    DevContact c = contactOf(items);
    DevContactCard card;
    std::string reason;
    if (!card.read(DevContactCard().write(c, {}, "many"), reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    DevContact edited = card.contact;
    edited.phoneNumbers[size_t(items / 2)].value = "+1 555 0000000";
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = card.write(edited, {}, "many");
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["card_bytes"] = double(bytes);
    countPerItem(state, items);
}
BENCHMARK(BM_CardWriteOverCard)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_CardReadAndWrite(benchmark::State& state) {
    const int64_t items = state.range(0);
    DevContact c = contactOf(items);
    const std::string bytes = DevContactCard().write(c, {}, "many");
    c.phoneNumbers[size_t(items / 2)].value = "+1 555 0000000";
    readAndWriteEach(state, bytes, c, "many");
    countPerItem(state, items);
}
BENCHMARK(BM_CardReadAndWrite)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A store over a folder of its own holding one contact of `items` numbers.
struct OneCardFolder {
    std::string dir;
    std::shared_ptr<DevContactStore> store;
    DevContact contact;
    std::string error;

    explicit OneCardFolder(int64_t items) : dir(scratch::makeFolder("qxbench_cardsave_")) {
        if (DevContactStore::openFolder(dir + "/cache.db", dir + "/books", true, store) !=
            kDevContactsOk) {
            error = "cannot open the store";
            return;
        }
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        contact = contactOf(items);
        DevSaveRequest add;
        contact.identifier = add.addContact(contact, "");
        contact.keys = kDevKeysAll;
        DevContactError e;
        if (store->executeSaveRequest(add, &e) != kDevContactsOk) error = e.text;
    }
    ~OneCardFolder() {
        store.reset();
        scratch::removeFolder(dir);
    }

    // The one card file of the folder.
    std::string cardPath() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "/books"))
            if (entry.path().extension() == ".vcf") return entry.path().string();
        return {};
    }
};

void BM_FolderSaveOfOneCard(benchmark::State& state) {
    const int64_t items = state.range(0);
    OneCardFolder folder(items);
    if (!folder.error.empty()) {
        state.SkipWithError(folder.error.c_str());
        return;
    }
    DevContact& c = folder.contact;
    int round = 0;
    for (auto _ : state) {
        c.phoneNumbers[size_t(items / 2)].value = "+1 555 " + std::to_string(round++);
        DevSaveRequest update;
        update.updateContact(c);
        DevContactError error;
        if (folder.store->executeSaveRequest(update, &error) != kDevContactsOk) {
            state.SkipWithError(error.text.c_str());
            break;
        }
    }
    countPerItem(state, items);
    if (const char* out = std::getenv("CARD_SAVE_DIR"))
        std::filesystem::copy_file(folder.cardPath(),
                                   std::string(out) + "/card-" + std::to_string(items) + ".vcf",
                                   std::filesystem::copy_options::overwrite_existing);
}
BENCHMARK(BM_FolderSaveOfOneCard)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_FolderReadBack(benchmark::State& state) {
    const int64_t items = state.range(0);
    OneCardFolder folder(items);
    if (!folder.error.empty()) {
        state.SkipWithError(folder.error.c_str());
        return;
    }
    const std::string path = folder.cardPath();
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The middle number's last digit, changed by the other program each round.
    const size_t digit = bytes.find("+1 555 " + std::to_string(1000000 + items / 2)) + 13;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bytes[digit] = char('0' + round++ % 10);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        state.ResumeTiming();
        DevContact back;
        DevContactError error;
        // 1: the contact was found.
        if (folder.store->fetchContact(folder.contact.identifier, kDevKeysAll, back, &error) != 1 ||
            back.phoneNumbers.size() != size_t(items)) {
            state.SkipWithError(error.text.empty() ? "the contact was not read back" : error.text.c_str());
            break;
        }
        benchmark::DoNotOptimize(back);
    }
    countPerItem(state, items);
}
BENCHMARK(BM_FolderReadBack)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A note of `mib` MiB: lines of text with the characters a card escapes
// (commas, semicolons, line breaks) and some that are not ASCII.
std::string noteOf(int64_t mib) {
    const std::string line = "Met at the fair, stand 12; talked about prices \u00e9t\u00e9 -- ok\n";
    std::string note;
    note.reserve(size_t(mib) << 20);
    while (note.size() < (size_t(mib) << 20)) note += line;
    return note;
}

void countPerMib(benchmark::State& state, int64_t mib) {
    state.counters["per_mib"] = benchmark::Counter(
        double(mib), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CardNoteWrite(benchmark::State& state) {
    const int64_t mib = state.range(0);
    DevContact c = contactOf(4);
    c.note = noteOf(mib);
    const std::string bytes = DevContactCard().write(c, {}, "note");
    c.note.replace(0, 3, "Saw");
    readAndWriteEach(state, bytes, c, "note");
    countPerMib(state, mib);
}
BENCHMARK(BM_CardNoteWrite)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_FolderNoteSave(benchmark::State& state) {
    const int64_t mib = state.range(0);
    OneCardFolder folder(4);
    if (!folder.error.empty()) {
        state.SkipWithError(folder.error.c_str());
        return;
    }
    DevContact& c = folder.contact;
    c.note = noteOf(mib);
    int round = 0;
    auto save = [&] {
        c.note.replace(0, 3, std::to_string(100 + round++ % 900));
        DevSaveRequest update;
        update.updateContact(c);
        DevContactError error;
        if (folder.store->executeSaveRequest(update, &error) == kDevContactsOk) return true;
        state.SkipWithError(error.text.c_str());
        return false;
    };
    // The card holds the note before the edits timed.
    if (!save()) return;
    for (auto _ : state)
        if (!save()) break;
    countPerMib(state, mib);
}
BENCHMARK(BM_FolderNoteSave)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
