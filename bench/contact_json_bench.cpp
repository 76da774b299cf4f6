// Detail JSON of 100,000 synthetic contacts: writing, reading, and the share of
// the reading that jsoncpp's parser takes. For comparison, the cost of writing
// through a jsoncpp value tree and its fast writer.
// CONTACT_JSON_BENCH_CONTACTS in the environment sets another number of
// contacts. Each reading counts the texts it could not read, which must be none.
#include <benchmark/benchmark.h>
#include <jsoncpp/json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "core/QXCContact.h"

namespace {

// Times turning contacts into detail text and back, with jsoncpp's value tree, parsers and fast
// writer as yardsticks. The generated contacts and the texts made from them by toJson are built
// once, on first use, and shared: the writing benchmarks walk the contacts, the reading ones the
// texts. Each reading benchmark adds up its failures and passes the total to check_read after its
// loop. Every benchmark except BM_NewContactOnly ends in set_counters, which takes its byte count
// from the shared texts, so the byte rates have one common measure.
const size_t kContacts = static_cast<size_t>(bench_size_from_env("CONTACT_JSON_BENCH_CONTACTS", 100000));

// The first call generates the list and later calls return the same one. Callers fetch it before
// their timed loop, so the generation is not part of the measured time.
const std::vector<std::shared_ptr<QXCContact>>& contacts() {
    static const std::vector<std::shared_ptr<QXCContact>> all = [] {
        ContactGeneratorOptions options;
        options.seed = 42;
        return ContactGenerator(options).generate(kContacts);
    }();
    return all;
}

const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out(kContacts);
        // Each text is written straight into its own slot, so texts()[i] belongs to contacts()[i].
        for (size_t i = 0; i < kContacts; ++i) contacts()[i]->toJson(out[i]);
        return out;
    }();
    return all;
}

// Must run after the timed loop, when iterations() is the final number of passes: 3 passes over
// 100,000 contacts report 300,000 items. If only writing benchmarks ran before, texts() is first
// built here, outside the timing.
void set_counters(benchmark::State& state) {
    size_t bytes = 0;
    for (const std::string& t : texts()) bytes += t.size();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The count covers all passes, so a single failure in one pass is enough to report an error in
// place of a time.
void check_read(benchmark::State& state, size_t unread) {
    if (unread != 0) state.SkipWithError("a contact's text could not be read");
}

// Writing the detail text of every contact.
void BM_ToJson(benchmark::State& state) {
    const auto& all = contacts();
    // One string lives across contacts and passes, so toJson can reuse the memory it already holds
    // and the time is not dominated by fresh allocations.
    std::string out;
    for (auto _ : state) {
        for (const auto& c : all) {
            c->toJson(out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_counters(state);
}
BENCHMARK(BM_ToJson)->Unit(benchmark::kMillisecond);

// Reading every text into a new contact (the store's path).
void BM_FromJson(benchmark::State& state) {
    const auto& all = texts();
    size_t unread = 0;
    for (auto _ : state) {
        for (const std::string& t : all) {
            // Building and destroying the contact are both inside the timed loop;
            // BM_NewContactOnly measures that share by itself.
            QXCContact c;
            // fromJson returns 0 on success, so the comparison adds 1 for each text that failed
            // and 0 otherwise.
            unread += c.fromJson(t) != 0;
        }
    }
    check_read(state, unread);
    set_counters(state);
}
BENCHMARK(BM_FromJson)->Unit(benchmark::kMillisecond);

// jsoncpp's share of reading: parsing into its value tree alone.
void BM_JsoncppParseOnly(benchmark::State& state) {
    const auto& all = texts();
    size_t unread = 0;
    for (auto _ : state) {
        for (const std::string& t : all) {
            Json::Value root;
            // The reader is made anew for every text, so its construction counts here, unlike in
            // BM_JsoncppCharReaderParseOnly.
            Json::Reader reader;
            // The last argument turns off the collecting of comments. parse returns true on
            // success, hence the negation before adding.
            unread += !reader.parse(t.data(), t.data() + t.size(), root, false);
        }
    }
    check_read(state, unread);
    set_counters(state);
}
BENCHMARK(BM_JsoncppParseOnly)->Unit(benchmark::kMillisecond);

// The same with jsoncpp's newer reader interface, for comparison.
void BM_JsoncppCharReaderParseOnly(benchmark::State& state) {
    const auto& all = texts();
    Json::CharReaderBuilder builder;
    // newCharReader hands ownership to the caller, so the unique_ptr must free it. The one reader
    // then serves every text, while the value tree is still new each time.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    size_t unread = 0;
    for (auto _ : state) {
        for (const std::string& t : all) {
            Json::Value root;
            // The null last argument means that no error message is asked for; only the success
            // flag is used.
            unread += !reader->parse(t.data(), t.data() + t.size(), &root, nullptr);
        }
    }
    check_read(state, unread);
    set_counters(state);
}
BENCHMARK(BM_JsoncppCharReaderParseOnly)->Unit(benchmark::kMillisecond);

// The part of reading outside jsoncpp is BM_FromJson minus BM_JsoncppParseOnly;
// a new contact alone costs this much.
void BM_NewContactOnly(benchmark::State& state) {
    for (auto _ : state) {
        for (size_t i = 0; i < kContacts; ++i) {
            QXCContact c;
            // Handing out the address keeps the compiler from dropping an object that is otherwise
            // unused.
            benchmark::DoNotOptimize(&c);
        }
    }
    // Only items are reported, because no text is read or written here. Going through set_counters
    // would also build all the texts for nothing.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
}
BENCHMARK(BM_NewContactOnly)->Unit(benchmark::kMillisecond);

// --- writing through a jsoncpp value tree, for comparison ---

Json::Value label_members(const QXCLabel& l) {
    // The common start of every labelled entry; the caller adds its own members to the returned
    // object.
    Json::Value v;
    v["l_key"] = l.key.str();
    v["l"] = l.label.str();
    return v;
}

Json::Value build_tree(const QXCContact& c) {
    Json::Value root;
    // The table holds addresses rather than copies, so a string is copied only when it goes into
    // the tree. Empty ones get no member: a contact with just a first name and one phone yields
    // only "first" and "phones".
    const std::pair<const char*, const std::string*> texts[] = {
        {"prefix", &c.namePrefix.str()},
        {"first", &c.firstName},
        {"middle", &c.middleName.str()},
        {"last", &c.lastName},
        {"suffix", &c.nameSuffix.str()},
        {"nick", &c.nickName.str()},
        {"prev_f", &c.previousFamilyName.str()},
        {"org", &c.organizationName.str()},
        {"dept", &c.departmentName.str()},
        {"job", &c.jobTitle.str()},
        {"ph_first", &c.phoneticFirstName.str()},
        {"ph_middle", &c.phoneticMiddleName.str()},
        {"ph_last", &c.phoneticLastName.str()},
        {"ph_org", &c.phoneticOrganizationName.str()},
        {"note", &c.note.str()}};
    for (const auto& [key, value] : texts)
        if (!value->empty()) root[key] = *value;
    auto date = [](const QXCBirthday& b) {
        Json::Value v;
        v["y"] = b.year;
        v["m"] = b.month;
        v["d"] = b.day;
        return v;
    };
    if (!c.birthday.isEmpty()) root["birth"] = date(c.birthday);
    if (!c.nonGregorianBirthday.isEmpty()) root["ng_birth"] = date(c.nonGregorianBirthday);
    // Shared by the four lists of plain labelled strings. It writes into root by reference and
    // adds no key at all for an empty list.
    auto strings = [&root](const char* key, const std::vector<QXCLabeledString>& list) {
        if (list.empty()) return;
        Json::Value arr(Json::arrayValue);
        for (const auto& e : list) {
            Json::Value v = label_members(e.label);
            v["v"] = e.value;
            // Moving avoids a deep copy of the entry's subtree; v is not used again.
            arr.append(std::move(v));
        }
        root[key] = std::move(arr);
    };
    strings("phones", c.phoneNumbers);
    strings("emails", c.emailAddresses);
    if (!c.postalAddresses.empty()) {
        Json::Value arr(Json::arrayValue);
        for (const auto& e : c.postalAddresses) {
            Json::Value v = label_members(e.label);
            // Empty address parts are left out one by one, whereas the profile and messaging
            // entries below write their members even when empty.
            if (!e.street.empty()) v["street"] = e.street;
            if (!e.subLocality.empty()) v["sub_l"] = e.subLocality.str();
            if (!e.city.empty()) v["city"] = e.city.str();
            if (!e.subAdministrativeArea.empty()) v["sub_a"] = e.subAdministrativeArea.str();
            if (!e.state.empty()) v["state"] = e.state.str();
            if (!e.postalCode.empty()) v["post_c"] = e.postalCode;
            if (!e.country.empty()) v["cnty"] = e.country.str();
            if (!e.ISOCountryCode.empty()) v["cnty_c"] = e.ISOCountryCode.str();
            arr.append(std::move(v));
        }
        root["addrs"] = std::move(arr);
    }
    strings("urls", c.urlAddresses);
    strings("rels", c.contactRelations);
    if (!c.socialProfiles.empty()) {
        Json::Value arr(Json::arrayValue);
        for (const auto& e : c.socialProfiles) {
            Json::Value v = label_members(e.label);
            v["url"] = e.urlString;
            v["user_n"] = e.username;
            v["user_i"] = e.userIdentifier;
            v["service"] = e.service;
            arr.append(std::move(v));
        }
        root["socials"] = std::move(arr);
    }
    if (!c.imAddresses.empty()) {
        Json::Value arr(Json::arrayValue);
        for (const auto& e : c.imAddresses) {
            Json::Value v = label_members(e.label);
            v["user_n"] = e.username;
            v["service"] = e.service;
            arr.append(std::move(v));
        }
        root["imas"] = std::move(arr);
    }
    if (!c.associatedDates.empty()) {
        Json::Value arr(Json::arrayValue);
        for (const auto& e : c.associatedDates) {
            Json::Value v = label_members(e.label);
            // The date's numbers sit beside the label members, not in a nested object as for
            // "birth".
            v["y"] = e.date.year;
            v["m"] = e.date.month;
            v["d"] = e.date.day;
            arr.append(std::move(v));
        }
        root["dates"] = std::move(arr);
    }
    return root;
}

// jsoncpp tree building alone.
void BM_JsoncppTreeBuildOnly(benchmark::State& state) {
    const auto& all = contacts();
    for (auto _ : state) {
        for (const auto& c : all) {
            Json::Value root = build_tree(*c);
            benchmark::DoNotOptimize(&root);
        }
    }
    set_counters(state);
}
BENCHMARK(BM_JsoncppTreeBuildOnly)->Unit(benchmark::kMillisecond);

// jsoncpp tree building plus its fast writer (whose output escapes non-ASCII
// text, so it is a timing reference only).
void BM_JsoncppTreeBuildAndFastWrite(benchmark::State& state) {
    const auto& all = contacts();
    Json::FastWriter writer;
    for (auto _ : state) {
        for (const auto& c : all) {
            // The temporary tree is destroyed at the end of this statement, so its teardown is
            // timed too, as in BM_JsoncppTreeBuildOnly. The difference between the two is
            // therefore roughly the writer's cost.
            std::string out = writer.write(build_tree(*c));
            benchmark::DoNotOptimize(out.data());
        }
    }
    set_counters(state);
}
BENCHMARK(BM_JsoncppTreeBuildAndFastWrite)->Unit(benchmark::kMillisecond);

}  // namespace
