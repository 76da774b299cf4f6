// The files below a folder, listed once, for many look-ups by name without
// walking the folder again: an import that finds one picture per row asks
// this instead of walking the pictures' folder for every row. The look-ups
// give what util_find_file_recursive and util_list_files_recursive give on
// the folder as it was when first asked; the folder is walked on the first
// look-up. Any thread may look up at the same time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class UtilFileListing {
  public:
    explicit UtilFileListing(std::string folder);
    UtilFileListing(const UtilFileListing&) = delete;
    UtilFileListing& operator=(const UtilFileListing&) = delete;

    const std::string& folder() const { return root; }
    // As util_find_file_recursive(folder, name): the first file of that name
    // (ignoring case) in the walk, or an empty text.
    std::string find(const std::string& name) const;
    // The first of util_list_files_recursive(folder, suffix), or an empty text.
    std::string firstWithSuffix(const std::string& suffix) const;

  private:
    using Keys = std::unordered_map<std::string, size_t>;  // key -> first file with it
    void walk() const;

    std::string root;
    mutable std::once_flag walked;
    mutable std::vector<std::string> paths;  // in walk order
    mutable std::vector<std::string> names;  // their file names
    mutable Keys byName;
    mutable std::mutex tailsLock;
    mutable std::unordered_map<int32_t, Keys> byTail;  // suffix length (UTF-16) -> tail keys
};
