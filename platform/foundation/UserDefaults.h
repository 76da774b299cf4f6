// User defaults: a typed key-value store of small settings, kept as one JSON
// object in Library/Preferences/defaults.json of the application's home.
//
// - Values are texts (UTF-8), 64-bit integers, doubles and booleans; a key
//   that holds nothing is absent. Values of other JSON kinds found in the file
//   are kept as they are but read as absent.
// - Every change is written through at once, atomically: a temporary file in
//   the same folder is written, synced and renamed over the old file, so a
//   crash leaves either the old or the new file, never a torn one.
// - A file that cannot be read back (not JSON, nested deeper than the JSON
//   reader takes, not an object, or larger than kMaxFileSize, which is then
//   not read at all) is renamed to "defaults.json.corrupt-<time>" and the
//   store starts empty.
// - Any thread may use it. Reads take the store's lock only: a write of the
//   file in progress never holds them up (the text is taken under the lock,
//   the file written outside it, writes one at a time in the order taken).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

class AppHome;

class UserDefaults {
  public:
    // std::monostate stands for "absent".
    using Value = std::variant<std::monostate, std::string, int64_t, double, bool>;

    static constexpr const char* kFileName = "defaults.json";
    // Settings are a few kilobytes; a file above this size is damaged.
    static constexpr uint64_t kMaxFileSize = 16u << 20;

    // The store of this process, over AppHome::current(), made on first use.
    static UserDefaults& standard();
    // Points the store of this process at the defaults of another home (start-up
    // and tests); references to standard() stay valid. Result as open().
    [[nodiscard]] static int32_t resetStandard(const AppHome& home);

    // A store over the defaults file of the given home (its folders are made);
    // loadResult() says how the file was read.
    explicit UserDefaults(const AppHome& home);
    // A store over the given file; its folder must exist.
    explicit UserDefaults(const std::string& filePath);
    // Writes a change that has not reached the file yet; a write that fails
    // then is logged, as nobody is left to hear of it.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Loads another file into this store, dropping what it held, once a
    // change that has not reached the current file yet is written there (a
    // write that fails then is logged). kPlatformOk (also when the file does
    // not exist yet), kPlatformErrCorrupt (the file was kept aside, the store
    // is empty) or kPlatformErrIo.
    [[nodiscard]] int32_t open(const std::string& filePath);
    // Reads the file again (for changes made by another process), dropping
    // what it held. Results as the load's in open().
    [[nodiscard]] int32_t reload();

    std::string filePath() const;
    // The result of the last load, and where a corrupt file was moved (empty if none).
    int32_t loadResult() const;
    std::string keptAsidePath() const;

    bool hasKey(const std::string& key) const;
    Value objectForKey(const std::string& key) const;
    std::vector<std::string> allKeys() const;

    // Typed reads with the usual conversions; an absent key gives "", 0, 0.0, false.
    // Texts read as numbers by their leading decimal number ("3" -> 3, "x" -> 0)
    // and as true when they begin with Y, y, T, t or a non-zero digit; numbers
    // read as texts in decimal; booleans as 1 and 0.
    std::string stringForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;

    // Setters store the value and write the file. kPlatformOk;
    // kPlatformErrInvalidArgument for a key or text that is not UTF-8 or a
    // double that is not finite (nothing changes); kPlatformErrIo when the
    // write failed (the value is kept in memory and synchronize() retries).
    [[nodiscard]] int32_t setString(const std::string& key, const std::string& value);
    [[nodiscard]] int32_t setInteger(const std::string& key, int64_t value);
    [[nodiscard]] int32_t setDouble(const std::string& key, double value);
    [[nodiscard]] int32_t setBool(const std::string& key, bool value);
    // std::monostate removes the key.
    [[nodiscard]] int32_t setObject(const std::string& key, const Value& value);
    [[nodiscard]] int32_t removeObject(const std::string& key);

    // Stores the value in memory only, where every read sees it at once; the
    // file is written by the next synchronize() (or change). Results as
    // setObject(), never kPlatformErrIo.
    [[nodiscard]] int32_t stageObject(const std::string& key, const Value& value);

    // Writes the file if a change has not reached it yet. kPlatformOk or kPlatformErrIo.
    [[nodiscard]] int32_t synchronize();

    // Tests: runs on the writing thread while a write of the file is under
    // way (its text taken, the file not yet written); empty for none.
    static void setWriteHookForTesting(std::function<void()> hook);

  private:
    struct State;
    int32_t loadLocked();
    // Writes what the store holds if a change has not reached the file yet;
    // the caller holds fileMutex_ and not mutex_.
    int32_t writePending();
    // Changes the value in memory and marks the file behind; mutex_ held.
    int32_t changeLocked(const std::string& key, const Value& value);

    // Taken before mutex_ when both are held: one write of the file at a time.
    std::mutex fileMutex_;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};
