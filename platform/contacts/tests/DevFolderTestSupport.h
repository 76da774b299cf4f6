// A device store over an address-books folder made in a temporary folder, and
// helpers that act as another program on its files.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/native/util.h"
#include "tests/support/TempFolder.h"

// Makes the folder `dir` refuse every write, as a book the person may not
// write or a read-only mount does: for a user, by its permissions; for root,
// whom permissions do not stop, by a read-only bind mount of it over itself
// in a mount namespace of the calling thread's own (made once, private, so
// nothing outside the test sees it). False, with the reason in `why`, when
// neither can be made: the test that asked fails rather than pass unchecked.
inline bool makeReadOnly(const std::string& dir, std::string& why) {
    if (::geteuid() != 0) {
        if (::chmod(dir.c_str(), 0555) == 0) return true;
        why = "chmod " + dir + ": " + std::strerror(errno);
        return false;
    }
    static const int namespaced = [] {
        if (::unshare(CLONE_NEWNS) != 0) return errno;
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
    }();
    if (namespaced != 0) {
        why = std::string("no mount namespace of our own: ") + std::strerror(namespaced);
        return false;
    }
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        why = "read-only bind mount of " + dir + ": " + std::strerror(errno);
        ::umount2(dir.c_str(), MNT_DETACH);
        return false;
    }
    return true;
}

// Undoes makeReadOnly.
inline void makeWritable(const std::string& dir) {
    if (::geteuid() != 0)
        ::chmod(dir.c_str(), 0755);
    else
        ::umount2(dir.c_str(), MNT_DETACH);
}

// What a write refused by makeReadOnly says.
inline std::string readOnlyReason() {
    return ::geteuid() != 0 ? "Permission denied" : "Read-only file system";
}

class DevFolderFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = scratch::makeFolder("tabulon-vdir-");
        ASSERT_FALSE(folder_.empty());
        root_ = folder_ + "/books";
        cache_ = folder_ + "/" + DevContactStore::kFileName;
        open();
    }
    void TearDown() override {
        if (store_ && watchHeld_) store_->holdFolderWatchForTesting(false);
        store_.reset();
        if (!folder_.empty()) {
            std::string cmd = "chmod -R u+rwx '" + folder_ + "'";
            (void)!system(cmd.c_str());
            scratch::removeFolder(folder_);
        }
    }

    void open(bool createRoot = true) {
        store_.reset();
        DevContactError error;
        ASSERT_EQ(DevContactStore::openFolder(cache_, root_, createRoot, store_, &error),
                  kDevContactsOk)
            << error.text;
        store_->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
    }
    // A new cache over the same folder: everything comes from the cards.
    void openFreshCache() {
        store_.reset();
        util_remove_file(cache_);
        util_remove_file(cache_ + "-wal");
        util_remove_file(cache_ + "-shm");
        open();
    }

    std::string book() const { return root_ + "/contacts"; }

    // Starts the folder watch and holds it, as a watch that has not yet
    // taken in what changed; it is let go when the test ends.
    void startHeldWatch() {
        ASSERT_EQ(store_->startWatchingFolder(), kDevContactsOk);
        store_->holdFolderWatchForTesting(true);
        watchHeld_ = true;
    }

    static void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Another program's rewrite of a card: written aside and renamed over it,
    // as editors and sync tools write.
    static void replaceFile(const std::string& path, const std::string& bytes) {
        writeFile(path + ".new", bytes);
        ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0) << path;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The names in a folder, hidden ones included, sorted.
    static std::vector<std::string> listing(const std::string& dir) {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void save(const DevSaveRequest& request) {
        DevContactError error;
        ASSERT_EQ(store_->executeSaveRequest(request, &error), kDevContactsOk) << error.text;
    }

    // Saves `contact` with the values of `keys` as given.
    void saveEdit(DevContact contact, DevFetchKeys keys) {
        contact.keys = keys;
        DevSaveRequest request;
        request.updateContact(contact);
        save(request);
    }

    std::vector<DevContact> all(DevSortOrder order = DevSortOrder::GivenName) {
        DevFetchRequest request;
        request.sortOrder = order;
        std::vector<DevContact> contacts;
        DevContactError error;
        EXPECT_EQ(store_->fetchContacts(request, contacts, &error), kDevContactsOk) << error.text;
        return contacts;
    }

    std::string folder_, root_, cache_;
    std::shared_ptr<DevContactStore> store_;
    bool watchHeld_ = false;
};
