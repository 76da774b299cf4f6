/*
 * Answers photo requests from memory and fills the gaps in the background. find() returns what is
 * kept and calls startRead() for an unknown path or a due check; the queued job stats, decodes and
 * draws, then arrived() stores the disc on the main thread and announces it. `entries_` holds
 * iterators into `order_`, so the two must change together. `pending_` keeps a path from being
 * read twice at once, and `generation_` marks results that clear() has made stale.
 */
#include "ui/main/drawing/ContactPhotoCache.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/PhotoReader.h"
#include "ui/main/drawing/ImageIcon.h"
#include "ui/main/global/QXNotificationNames.h"

namespace {

double secondsNow() { return std::chrono::duration<double>(Clock::current().now().time_since_epoch()).count(); }

double screenScale() {
    // Without a QGuiApplication there is no screen to ask, so the scale falls back to 1.
    QScreen* screen =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->devicePixelRatio() : 1.0;
}

// The photo decoded at no more than twice the disc's pixels a side: the disc
// shrinks it anyway, and a camera's full-size photo would take tens of
// megabytes and most of the time to decode whole. Null when the file is
// missing or no image, and for a picture past the image decoder's pixel
// bound (a small file may claim hundreds of megapixels).
QImage readPhoto(const std::string& path, int side) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);
    return PhotoReader::read(reader, 2 * side);
}

}  // namespace

ContactPhotoCache& ContactPhotoCache::shared() {
    static ContactPhotoCache* cache = new ContactPhotoCache();
    return *cache;
}

// A capacity of 0 would make startRead() refuse every read, so it is raised to 1.
ContactPhotoCache::ContactPhotoCache(size_t capacity)
    : capacity_(std::max<size_t>(capacity, 1)), reads_(SerialQueue::make()) {}

ContactPhotoCache::~ContactPhotoCache() = default;

ContactPhotoCache::Avatar ContactPhotoCache::find(const std::string& path, const QColor& borderColor) {
    // The border is painted into each disc, so discs of another colour cannot be reused.
    if (borderColor != borderColor_) {
        clear();
        borderColor_ = borderColor;
    }
    const auto found = entries_.find(path);
    if (found == entries_.end()) {
        startRead(path, std::nullopt);
        return {};
    }
    // Splicing moves the node to the front without invalidating the iterator kept in `entries_`.
    order_.splice(order_.begin(), order_, found->second);
    Entry& entry = *found->second;
    const double now = secondsNow();
    if (now - entry.checkedAt >= kRecheckSeconds) {
        // Set before the read starts, so repeated paints do not each ask for a check. A photo
        // stored at 10.0 is returned unchecked at 11.9 and checked at 12.0; the old disc is shown
        // meanwhile.
        entry.checkedAt = now;
        startRead(path, entry.stamp);
    }
    return entry.avatar;
}

void ContactPhotoCache::clear() {
    order_.clear();
    entries_.clear();
    pending_.clear();
    // Jobs already queued still finish; the new number makes arrived() drop their results.
    ++generation_;
}

void ContactPhotoCache::startRead(const std::string& path, const std::optional<Stamp>& known) {
    if (pending_.count(path) != 0 || pending_.size() >= capacity_) return;
    pending_.insert(path);
    const MainQueueContext main(&context_);
    // Generation, colour and scale are copied here because the job runs on another thread and must
    // not read the members.
    const uint64_t generation = generation_;
    const QColor border = borderColor_;
    const double scale = screenScale();
    ContactPhotoCache* self = this;  // the post runs only while it lives
    reads_->post([main, self, generation, path, known, border, scale] {
        // A failed stat leaves both fields at -1. A missing file thus has a stamp too: it is drawn
        // once as an empty disc, and drawn anew when the file appears.
        Stamp stamp;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            stamp = Stamp{static_cast<int64_t>(st.st_size),
                          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        const bool changed = !known || !(stamp == *known);
        QImage disc;
        if (changed) {
            // At scale 1.5 this is 135 pixels, and readPhoto() is then given a limit of 270.
            const int side = static_cast<int>(std::ceil(kDiscDiameter * scale));
            disc = ImageIcon::circleIconWithImage(readPhoto(path, side), kDiscDiameter, kDiscBorder, border,
                                                  kDiscBorderAlpha, scale);
        }
        main.post([self, generation, path, stamp, changed, disc] {
            self->arrived(generation, path, stamp, changed, disc);
        });
    });
}

void ContactPhotoCache::arrived(uint64_t generation, const std::string& path, const Stamp& stamp, bool changed,
                                const QImage& disc) {
    // This comes before the erase because the same path may be pending again under the new
    // generation, and that mark must stay.
    if (generation != generation_) return;
    pending_.erase(path);
    // An unchanged file posts nothing, so a routine check causes no repaint.
    if (!changed) return;
    const auto found = entries_.find(path);
    if (found != entries_.end()) {
        order_.erase(found->second);
        entries_.erase(found);
    }
    Avatar avatar;
    // The pixmap is made here, not in the job, because QPixmap belongs to the GUI thread.
    avatar.icon = QIcon(QPixmap::fromImage(disc));
    avatar.pixmap = avatar.icon.pixmap(QSize(48, 48));
    order_.push_front(Entry{path, avatar, stamp, secondsNow()});
    entries_[path] = order_.begin();
    while (entries_.size() > capacity_) {
        // The map entry goes first, since its key is read from the list node about to be removed.
        entries_.erase(order_.back().path);
        order_.pop_back();
    }
    // Posted after the entry is stored, so an observer that calls find() at once gets the new
    // photo.
    NotificationCenter::defaultCenter().post(kQXContactPhotosArrivedNotification, this);
}
