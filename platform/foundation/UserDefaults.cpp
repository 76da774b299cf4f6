/*
 * Holds settings as one JSON object in memory and writes it as a whole to a file. Setters go
 * through setObject(), which changes the object in changeLocked() and then calls synchronize();
 * stageObject() leaves out the write. Getters take a Value from objectForKey() and convert it to
 * the kind asked for. mutex_ guards the state and is free while the file is written, and
 * fileMutex_ makes loads and writes take turns; where both are needed, fileMutex_ is taken first.
 * A file that cannot be used is kept aside if possible, and the store starts empty.
 */
#include "platform/foundation/UserDefaults.h"

#include <json/json.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/ThreadCallWatch.h"
#include "platform/native/TestGate.h"
#include "platform/native/util_native.h"
#include "platform/native/util.h"

struct UserDefaults::State {
    std::string path;
    Json::Value root{Json::objectValue};
    // True while root holds a change the file may not have; a load or a successful write with no
    // newer change clears it.
    bool dirty = false;
    // Counts the changes, so that a write knows whether one came while it ran.
    uint64_t changes = 0;
    int32_t loadResult = kPlatformOk;
    std::string keptAside;
};

namespace {

// Arrays, objects and null become std::monostate, so objectForKey() gives no value for such a key
// although hasKey() finds it.
UserDefaults::Value toValue(const Json::Value& json) {
    switch (json.type()) {
        case Json::stringValue:
            return json.asString();
        case Json::booleanValue:
            return json.asBool();
        case Json::intValue:
            return static_cast<int64_t>(json.asInt64());
        case Json::uintValue:
            // Value has no unsigned kind, so a number past the int64 range becomes a double and is
            // rounded: 18446744073709551615 gives about 1.8446744073709552e19.
            if (json.asUInt64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return static_cast<int64_t>(json.asUInt64());
            }
            return static_cast<double>(json.asUInt64());
        case Json::realValue:
            return json.asDouble();
        default:
            return std::monostate{};
    }
}

size_t skipSpace(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\f' || text[i] == '\v')) {
        ++i;
    }
    return i;
}

// The leading decimal integer of a text, clamped to the range of int64; 0 when there is none.
int64_t leadingInteger(const std::string& text) {
    size_t i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    const int64_t limit = std::numeric_limits<int64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Tested before multiplying, as signed overflow is undefined. With the limit
        // 9223372036854775807, the prefix 922337203685477580 still takes a 7 but not an 8, since
        // (limit - 8) / 10 is 922337203685477579. A negative text that goes over gives the
        // minimum, which is exact for -9223372036854775808.
        if (value > (limit - digit) / 10) {
            return negative ? std::numeric_limits<int64_t>::min() : limit;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Reads the longest number at the start, so "3.5 km" gives 3.5. std::from_chars() ignores the
// locale but accepts neither leading space nor a plus sign, hence the steps before it.
double leadingDouble(const std::string& text) {
    size_t i = skipSpace(text);
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                  std::chars_format::general);
    // Besides text without a number, this turns a value out of range such as "1e999", and the
    // words "inf" and "nan", into 0.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

// Skips space, one sign and zeros, then judges by a single character: "Yes", "true" and "007" are
// true; "no", "000" and "0.5" are false, the last because it stops at the point.
bool leadingTruth(const std::string& text) {
    size_t i = skipSpace(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string doubleText(double value) {
    char buffer[64];
    // Gives the shortest text that reads back as the same double, 0.1 as "0.1". No terminating
    // zero is written, so result.ptr marks the end.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

int64_t doubleToInteger(double value) {
    if (std::isnan(value)) return 0;
    // The bound is 2 to the power of 63, from where the cast would be undefined, so the value is
    // clamped first. Inside the range the cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Passed by writePending() between copying the text and writing the file, with fileMutex_ held and
// mutex_ free, so settings can still be read or staged at that point.
TestGate writeHook;

}  // namespace

void UserDefaults::setWriteHookForTesting(std::function<void()> hook) { writeHook.set(std::move(hook)); }

UserDefaults& UserDefaults::standard() {
    // Never destroyed: background work may still read settings while the process exits.
    static UserDefaults* instance = new UserDefaults(AppHome::current());
    return *instance;
}

// Moves the one shared store to another home instead of making a new one, so references obtained
// from standard() stay valid.
int32_t UserDefaults::resetStandard(const AppHome& home) {
    home.ensureFolders();
    return standard().open(home.preferencesPath() + "/" + kFileName);
}

// A new store has no change to write first: its load's result is kept in loadResult().
UserDefaults::UserDefaults(const AppHome& home) : state_(std::make_unique<State>()) {
    home.ensureFolders();
    (void)open(home.preferencesPath() + "/" + kFileName);
}

UserDefaults::UserDefaults(const std::string& filePath) : state_(std::make_unique<State>()) {
    (void)open(filePath);
}

UserDefaults::~UserDefaults() {
    // A last attempt for changes that were staged only or whose write failed before.
    std::lock_guard<std::mutex> file(fileMutex_);
    if (writePending() != kPlatformOk) util_log_native("UserDefaults: a change was not written to " + filePath());
}

int32_t UserDefaults::open(const std::string& filePath) {
    std::lock_guard<std::mutex> file(fileMutex_);
    // The store moves to the other file whatever comes of the write; nobody
    // waits for it (the start-up, a test), so its failure goes to the log.
    if (writePending() != kPlatformOk) util_log_native("UserDefaults: a change was not written to " + this->filePath());
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed only after writePending() has run, which takes the old path from the state and locks
    // mutex_ itself.
    state_->path = filePath;
    return loadLocked();
}

// Takes the file's content as it is now. Staged changes that were not written are dropped, as
// loadLocked() replaces root and clears dirty.
int32_t UserDefaults::reload() {
    std::lock_guard<std::mutex> file(fileMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    return loadLocked();
}

// Needs both mutexes held. root is emptied first, so an outcome other than a full parse leaves an
// empty store that still works.
int32_t UserDefaults::loadLocked() {
    State& state = *state_;
    state.root = Json::Value(Json::objectValue);
    state.dirty = false;
    state.keptAside.clear();
    if (state.path.empty()) return state.loadResult = kPlatformErrInvalidArgument;
    foundation_remove_stale_temporaries(state.path);

    std::string bytes;
    int32_t read = foundation_read_file(state.path, bytes, kMaxFileSize);
    // No file yet is an ordinary first start and not a failure.
    if (read == kPlatformErrNotFound) return state.loadResult = kPlatformOk;
    // A file too large to be settings is damaged: it is kept aside unread.
    int32_t result = read == kPlatformErrTooLarge ? kPlatformErrCorrupt : read;
    if (read == kPlatformOk) {
        Json::CharReaderBuilder builder;
        // Without this, text after the closing brace would pass unnoticed and be lost at the next
        // write.
        builder["failIfExtra"] = true;
        builder["collectComments"] = false;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        bool parsed = false;
        try {
            parsed = reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors);
        } catch (const std::exception&) {
            // jsoncpp throws for some input, e.g. nesting beyond its depth limit.
            parsed = false;
        }
        if (parsed && root.isObject()) {
            state.root = std::move(root);
            return state.loadResult = kPlatformOk;
        }
        result = kPlatformErrCorrupt;
    }
    // Keep what could not be read: the next write must not replace it with nothing.
    std::string aside = foundation_keep_aside(state.path);
    if (!aside.empty()) {
        state.keptAside = aside;
        util_log_native("UserDefaults: unreadable " + state.path + " kept as " + aside);
    } else {
        util_log_native("UserDefaults: unreadable " + state.path + " could not be kept aside");
    }
    return state.loadResult = result;
}

// Needs fileMutex_ held and mutex_ free. The text is made from root under mutex_ and written
// without it, so getters do not wait for the disk. After a failure dirty stays set, and the next
// synchronize() tries again.
int32_t UserDefaults::writePending() {
    std::string path;
    std::string text;
    uint64_t changes = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An earlier write, waited for on fileMutex_, may have taken this change already.
        if (!state_->dirty) return kPlatformOk;
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "  ";
        builder["emitUTF8"] = true;
        text = Json::writeString(builder, state_->root) + "\n";
        path = state_->path;
        // If the copy is taken at 4 and a setter makes it 5 during the write, the counts differ
        // afterwards and dirty stays set, so the newer change is not taken for written.
        changes = state_->changes;
    }
    ThreadCallWatch::noteDefaultsWrite();
    writeHook.pass();
    const int32_t result = foundation_write_file_atomically(path, text, 0600);
    std::lock_guard<std::mutex> lock(mutex_);
    // A change made while the file was written waits for the next write.
    if (result == kPlatformOk && state_->changes == changes) state_->dirty = false;
    return result;
}

// Needs mutex_ held. Key and value are checked before root is touched, so a refused call changes
// nothing. A double must be finite, as JSON has no number for infinity or NaN.
int32_t UserDefaults::changeLocked(const std::string& key, const Value& value) {
    if (!util_is_utf8(key)) return kPlatformErrInvalidArgument;
    Json::Value json;
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (!util_is_utf8(*text)) return kPlatformErrInvalidArgument;
        json = *text;
    } else if (const auto* integer = std::get_if<int64_t>(&value)) {
        json = Json::Int64(*integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        if (!std::isfinite(*real)) return kPlatformErrInvalidArgument;
        json = *real;
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        json = *flag;
    }
    // Only std::monostate matches none of the kinds above and leaves json null. An empty text, 0
    // and false are values and are stored.
    if (json.isNull()) {
        // std::monostate: the key goes.
        if (!state_->root.isMember(key) && !state_->dirty) return kPlatformOk;
        state_->root.removeMember(key);
    } else {
        // The value the key holds already (of the same kind) is no change: the
        // file is not written again for it (a write still pending goes on).
        const Json::Value* held = state_->root.find(key.data(), key.data() + key.size());
        if (held != nullptr && *held == json) return kPlatformOk;
        state_->root[key] = std::move(json);
    }
    state_->dirty = true;
    ++state_->changes;
    return kPlatformOk;
}

std::string UserDefaults::filePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->path;
}

int32_t UserDefaults::loadResult() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->loadResult;
}

std::string UserDefaults::keptAsidePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->keptAside;
}

bool UserDefaults::hasKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->root.isMember(key);
}

UserDefaults::Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value* found = state_->root.find(key.data(), key.data() + key.size());
    return found ? toValue(*found) : Value{};
}

std::vector<std::string> UserDefaults::allKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->root.getMemberNames();
}

std::string UserDefaults::stringForKey(const std::string& key) const {
    Value value = objectForKey(key);
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* integer = std::get_if<int64_t>(&value)) return std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&value)) return doubleText(*real);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "1" : "0";
    return std::string();
}

// Text gives its leading integer, so "12abc" is 12. "abc" is 0, the same as a missing key;
// hasKey() tells the two apart.
int64_t UserDefaults::integerForKey(const std::string& key) const {
    Value value = objectForKey(key);
    if (const auto* integer = std::get_if<int64_t>(&value)) return *integer;
    if (const auto* text = std::get_if<std::string>(&value)) return leadingInteger(*text);
    if (const auto* real = std::get_if<double>(&value)) return doubleToInteger(*real);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    Value value = objectForKey(key);
    if (const auto* real = std::get_if<double>(&value)) return *real;
    if (const auto* integer = std::get_if<int64_t>(&value)) return static_cast<double>(*integer);
    if (const auto* text = std::get_if<std::string>(&value)) return leadingDouble(*text);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1.0 : 0.0;
    return 0.0;
}

// Numbers and text are judged differently: the number 0.5 is true because it is not zero, while
// the text "0.5" is false by leadingTruth().
bool UserDefaults::boolForKey(const std::string& key) const {
    Value value = objectForKey(key);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag;
    if (const auto* integer = std::get_if<int64_t>(&value)) return *integer != 0;
    if (const auto* real = std::get_if<double>(&value)) return *real != 0.0;
    if (const auto* text = std::get_if<std::string>(&value)) return leadingTruth(*text);
    return false;
}

int32_t UserDefaults::setString(const std::string& key, const std::string& value) {
    return setObject(key, Value(value));
}

int32_t UserDefaults::setInteger(const std::string& key, int64_t value) {
    return setObject(key, Value(value));
}

int32_t UserDefaults::setDouble(const std::string& key, double value) {
    return setObject(key, Value(value));
}

int32_t UserDefaults::setBool(const std::string& key, bool value) {
    return setObject(key, Value(value));
}

// mutex_ is released before synchronize(), which takes fileMutex_ and then mutex_; keeping it
// would deadlock. An unchanged value still reaches synchronize(), so a change staged earlier, or
// one whose write failed, goes out too.
int32_t UserDefaults::setObject(const std::string& key, const Value& value) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int32_t rc = changeLocked(key, value);
        if (rc != kPlatformOk) return rc;
    }
    return synchronize();
}

// Getters see the change at once. The file gets it with the next accepted setter, synchronize(),
// open() or the destructor.
int32_t UserDefaults::stageObject(const std::string& key, const Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return changeLocked(key, value);
}

int32_t UserDefaults::removeObject(const std::string& key) {
    return setObject(key, Value{});
}

// Waits for a write in progress. If that one already carried the change, writePending() finds
// dirty clear and writes nothing.
int32_t UserDefaults::synchronize() {
    std::lock_guard<std::mutex> file(fileMutex_);
    return writePending();
}
