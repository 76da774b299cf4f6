/*
 * Looks names up in a map that the first find fills by walking the folder; stored and requested
 * names go through the same case key, so they meet whatever their case.
 */
#include "oldversion/engine/FileNameIndex.h"

#include <vector>

#include "oldversion/engine/CommonUtilObject.h"
#include "platform/native/util_native.h"

std::string FileNameIndex::find(const std::string& name) {
    if (!walked_) {
        walked_ = true;
        CommonUtilObject::walkFolders(
            folder_, [this](const std::string& at, const std::vector<std::string>& names) {
                std::string key;
                // emplace leaves a key that is already there alone, so the first path walked wins.
                for (const std::string& entry : names) {
                    // A name that is no UTF-8 matches nothing, as in the search.
                    if (util_ignore_case_key_native(entry, key)) byKey_.emplace(key, at + entry);
                }
                return false;
            });
    }
    std::string key;
    if (!util_ignore_case_key_native(name, key)) return std::string();
    const auto found = byKey_.find(key);
    return found == byKey_.end() ? std::string() : found->second;
}

FileNameIndex& FileNameIndex::of(std::shared_ptr<FileNameIndex>& held, const std::string& folder) {
    // Replacing the held index may destroy the old one, so a reference returned earlier must not
    // outlive a change of folder.
    if (!held || held->folder() != folder) held = std::make_shared<FileNameIndex>(folder);
    return *held;
}
