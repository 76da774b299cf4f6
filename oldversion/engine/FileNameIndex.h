// The entries below a folder by name, for the imports that look a photo up
// by its name once a row: the folder is walked once, at the first lookup,
// and each lookup after it costs no walk (a walk a row made an import of n
// rows with n photos take time growing with n squared).
//
// A lookup gives what CommonUtilObject::findFileWithName(name, folder) gave
// when the folder was walked: the first entry of that name (ignoring case)
// in the same walk. Entries added or removed later are not seen: an index
// serves one import of a folder that nothing else changes meanwhile.
// One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

class FileNameIndex {
  public:
    explicit FileNameIndex(std::string folder) : folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }
    // The entry's path; empty when no entry has that name.
    std::string find(const std::string& name);
    // The index `held` holds for `folder`, made afresh when it holds none or
    // one of another folder.
    static FileNameIndex& of(std::shared_ptr<FileNameIndex>& held, const std::string& folder);

  private:
    std::string folder_;
    bool walked_ = false;
    std::unordered_map<std::string, std::string> byKey_;  // name's case key -> first path
};
