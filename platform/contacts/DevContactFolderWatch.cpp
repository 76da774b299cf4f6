// The device store over an address-books folder, its watch: a thread of its
// own waits on inotify for changes to the root and the address books in it,
// and reads the files they name into the store (under the store's lock),
// then announces the change.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "platform/contacts/DevContactFolderFiles.h"
#include "platform/contacts/DevContactStoreImpl.h"
#include "platform/native/util_native.h"

using namespace devfolder;

class DevFolderWatch {
  public:
    using Folders = std::map<int, std::string>;  // watch -> address book folder ("" the root)

    DevFolderWatch(DevContactStore& store, int inotifyFd, int wakeFd[2], Folders folders)
        : store_(store), fd_(inotifyFd), folders_(std::move(folders)) {
        wake_[0] = wakeFd[0];
        wake_[1] = wakeFd[1];
        thread_ = std::thread([this] { run(); });
    }
    ~DevFolderWatch() {
        char b = 1;
        (void)!::write(wake_[1], &b, 1);
        thread_.join();
        ::close(fd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    // Watches the root and each address book in it (again after a change, so
    // new folders are watched too; a folder watched already keeps its watch).
    static void addWatches(int fd, const std::string& root, Folders& folders) {
        int wd = ::inotify_add_watch(fd, root.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_ONLYDIR);
        if (wd >= 0) folders[wd] = "";
        bool ok = false;
        const FolderFd held(root, true);
        for (const std::string& f : listDir(held.fd, true, ok)) {
            // A card written in place is read once written and closed. A
            // name made for a file written already (link(), as khard and
            // vdirsyncer add a card) sends no event but its creation, so a
            // created name is read too; a file created to be written there
            // and then is read again at its close (its size or times moved,
            // or its snapshot, taken within their tick, is not trusted).
            wd = ::inotify_add_watch(fd, (root + "/" + f).c_str(),
                                     IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW);
            if (wd >= 0) folders[wd] = f;
        }
    }

  private:
    void run() {
        alignas(inotify_event) char buf[16384];
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            // Drain what is queued: one sync serves a burst of changes. The
            // card files named are all it reads, unless the events were too
            // many to queue or the root itself changed (then every file is
            // compared with its snapshot).
            bool everything = false;
            DevContactStore::Impl::FolderFiles named;
            for (;;) {
                ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n <= 0) break;
                for (char* p = buf; p < buf + n;) {
                    auto* ev = reinterpret_cast<inotify_event*>(p);
                    p += sizeof(inotify_event) + ev->len;
                    auto folder = folders_.find(ev->wd);
                    if ((ev->mask & (IN_Q_OVERFLOW | IN_IGNORED)) || folder == folders_.end() ||
                        folder->second.empty()) {
                        everything = true;
                        continue;
                    }
                    // Our own temporary files are hidden; their renames show as the card's.
                    if (ev->len > 0 && ev->name[0] != '.') named[folder->second].insert(ev->name);
                }
            }
            if (!everything && named.empty()) continue;
            while (store_.impl_->watchHeldForTesting)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bool changed = false;
            {
                DevContactStore::Lock lock(store_);
                DevContactStore::Impl& d = *store_.impl_;
                d.folderDirty = true;
                // New folders are watched before they are read, so nothing
                // written to them meanwhile goes unseen.
                if (everything) addWatches(fd_, d.root, folders_);
                DevContactError error;
                if (d.db && d.syncFolder(changed, &error, everything ? nullptr : &named) !=
                                kDevContactsOk)
                    util_log_native("device contact store: " + error.text);
            }
            if (changed) store_.postDidChange();
        }
    }

    DevContactStore& store_;
    int fd_;
    int wake_[2];
    Folders folders_;
    std::thread thread_;
};

DevContactStore::Impl::Impl() = default;
DevContactStore::Impl::~Impl() { watch.reset(); }

void DevContactStore::Impl::stopWatch() {
    watch.reset();
    watching = false;
}

int32_t DevContactStore::startWatchingFolder(DevContactError* error) {
    Lock lock(*this);
    Impl& d = *impl_;
    if (d.root.empty() || d.watch) return kDevContactsOk;
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int wake[2];
    if (fd < 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        return fail(error, kDevContactsErrStorage,
                    "cannot watch the address books folder: " + errnoText(err));
    }
    DevFolderWatch::Folders folders;
    DevFolderWatch::addWatches(fd, d.root, folders);
    d.watch = std::make_unique<DevFolderWatch>(*this, fd, wake, std::move(folders));
    d.watching = true;
    return kDevContactsOk;
}

void DevContactStore::holdFolderWatchForTesting(bool held) { impl_->watchHeldForTesting = held; }
