/*
 * Looks up interface texts in JSON tables read from disk. reset stores the folder and the
 * languages, and chooseLanguageLocked settles on one language folder. Each lookup then goes
 * through tableLocked, which reads a table once and keeps it until the next reset. One mutex
 * guards all of this state, and the methods ending in Locked expect the caller to hold it.
 */
#include "platform/foundation/LocalizedStrings.h"

#include <json/json.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/native/util.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/ProcessLocale.h"
#include "platform/native/util_native.h"

namespace {

std::string executableFolder() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::string();
    // readlink writes no terminating zero, so the string is built from the returned length.
    // "/opt/app/bin/tool" then gives "/opt/app/bin".
    std::string path(buffer, static_cast<size_t>(length));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

LocalizedStrings& LocalizedStrings::main() {
    static LocalizedStrings* instance =
        new LocalizedStrings(defaultResourcesPath(), ProcessLocale::preferredLanguages());
    return *instance;
}

std::string LocalizedStrings::defaultResourcesPath() {
    const char* configured = std::getenv("TABULON_RESOURCES");
    // A variable that is set but empty counts as unset.
    if (configured && *configured) return configured;
    std::string folder = executableFolder();
    if (util_dir_exists(folder + "/resources")) return folder + "/resources";
    // This last choice is returned without checking that it exists; if it does not, no language
    // folder is found and lookups give their keys.
    return folder + "/../share/tabulon/resources";
}

LocalizedStrings::LocalizedStrings(std::string resourcesPath,
                                   std::vector<std::string> preferredLanguages) {
    reset(std::move(resourcesPath), std::move(preferredLanguages));
}

void LocalizedStrings::reset(std::string resourcesPath,
                             std::vector<std::string> preferredLanguages) {
    std::lock_guard<std::mutex> lock(mutex_);
    resourcesPath_ = std::move(resourcesPath);
    preferred_ = std::move(preferredLanguages);
    // These tables belong to the former folder and language, and would otherwise keep answering.
    tables_.clear();
    chooseLanguageLocked();
}

void LocalizedStrings::chooseLanguageLocked() {
    language_.clear();
    std::vector<std::string> candidates = preferred_;
    candidates.push_back("en");
    // The whole fallback chain of one preference is tried before the next preference: with "fr-CA"
    // and "de", a "fr" folder wins over a "de" one. "en" comes last.
    for (const std::string& preferred : candidates) {
        for (const std::string& tag : ProcessLocale::fallbackChain(preferred)) {
            if (util_dir_exists(resourcesPath_ + "/strings/" + tag)) {
                language_ = tag;
                return;
            }
        }
    }
}

const std::map<std::string, std::string>& LocalizedStrings::tableLocked(const std::string& table) {
    auto found = tables_.find(table);
    if (found != tables_.end()) return found->second;
    // The empty entry is stored before reading, so a missing or broken table is tried, and logged,
    // once until reset. References to map entries survive later insertions.
    std::map<std::string, std::string>& entries = tables_[table];
    if (language_.empty()) return entries;
    std::string path = resourcesPath_ + "/strings/" + language_ + "/" + table + ".json";
    std::string bytes;
    int32_t read = foundation_read_file(path, bytes);
    // A missing table is an ordinary case and goes unlogged, unlike one that cannot be read or
    // parsed.
    if (read == kPlatformErrNotFound) return entries;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (read != kPlatformOk ||
        !reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors) ||
        !root.isObject()) {
        util_log_native("LocalizedStrings: cannot read " + path);
        return entries;
    }
    for (const std::string& key : root.getMemberNames()) {
        const Json::Value& value = root[key];
        // Values that are not strings are skipped, so looking up their keys gives the key.
        if (value.isString()) entries.emplace(key, value.asString());
    }
    return entries;
}

std::string LocalizedStrings::localizedString(const std::string& key, const std::string& table) {
    // A table is a file name in the language folder, never a path.
    if (table.find('/') != std::string::npos) return key;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& entries = tableLocked(table.empty() ? kDefaultTable : table);
    auto found = entries.find(key);
    // The text is copied while the lock is still held; a reference could dangle after a reset on
    // another thread.
    return found == entries.end() ? key : found->second;
}

std::string LocalizedStrings::language() {
    std::lock_guard<std::mutex> lock(mutex_);
    return language_;
}

std::string LocalizedStrings::resourcesPath() {
    std::lock_guard<std::mutex> lock(mutex_);
    return resourcesPath_;
}
