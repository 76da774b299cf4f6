// The round photos contact rows show, read and drawn off the main thread.
//
// A row asks find() for the photo file of its contact. A photo drawn already
// comes back at once; otherwise the answer is null and the file is read,
// decoded at about the disc's size and drawn into the bordered disc on a
// background queue, and kQXContactPhotosArrivedNotification is posted (the
// cache its sender) when it is ready, so that the lists paint their rows
// again. Until then a row
// shows its placeholder. A missing or unreadable file gives the empty disc,
// as reading it on the spot did.
//
// Memory stays bounded whatever the size of a list: at most `capacity`
// drawn photos are kept (the least recently asked for goes first) and at
// most as many reads wait at a time; a row asked for while the reads are
// full is asked again on the next arrival's repaint. A photo kept is checked
// against its file again (in the background) when asked for after
// kRecheckSeconds, so a photo replaced at the same path shows anew. A theme
// whose border colour differs draws every photo anew.
//
// Main thread only (the reads run on their own serial background queue).
// shared() is made on first use and never destroyed.
#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

class SerialQueue;

class ContactPhotoCache {
  public:
    static constexpr size_t kCapacity = 128;
    static constexpr double kRecheckSeconds = 2;
    // The disc: 90 points across, a border of 3 at alpha 0.4.
    static constexpr double kDiscDiameter = 90;
    static constexpr double kDiscBorder = 3;
    static constexpr double kDiscBorderAlpha = 0.4;

    // A photo drawn into its disc: the icon (a cell's button) and its 48 x 48
    // pixmap (a described row's avatar). Null until drawn.
    struct Avatar {
        QIcon icon;
        QPixmap pixmap;
        bool isNull() const { return icon.isNull(); }
    };

    static ContactPhotoCache& shared();
    explicit ContactPhotoCache(size_t capacity = kCapacity);
    ~ContactPhotoCache();
    ContactPhotoCache(const ContactPhotoCache&) = delete;
    ContactPhotoCache& operator=(const ContactPhotoCache&) = delete;

    // The photo at `path` drawn with the border colour (the theme's white),
    // or null while it is being read.
    Avatar find(const std::string& path, const QColor& borderColor);

    // Photos kept and reads waiting.
    size_t size() const { return entries_.size(); }
    size_t pendingReads() const { return pending_.size(); }
    // Forgets every photo; reads under way are dropped when they end (tests).
    void clear();

  private:
    // What a read found: the file's size and change time (to see a replaced
    // photo) and the drawn disc.
    struct Stamp {
        int64_t size = -1;
        int64_t changedNs = -1;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        std::string path;
        Avatar avatar;
        Stamp stamp;
        double checkedAt = 0;
    };
    using Order = std::list<Entry>;

    // Reads the photo unless a read of it waits; with `known`, only when the
    // file no longer has that stamp.
    void startRead(const std::string& path, const std::optional<Stamp>& known);
    void arrived(uint64_t generation, const std::string& path, const Stamp& stamp, bool changed,
                 const QImage& disc);

    QObject context_;  // the reads' results are taken only while the cache lives
    size_t capacity_;
    std::shared_ptr<SerialQueue> reads_;
    Order order_;  // most recently asked for first
    std::unordered_map<std::string, Order::iterator> entries_;
    std::set<std::string> pending_;
    QColor borderColor_;
    uint64_t generation_ = 0;
};
