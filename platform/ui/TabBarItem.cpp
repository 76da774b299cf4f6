#include "platform/ui/TabBarItem.h"

void TabBarItem::setTitle(const QString& title) {
    title_ = title;
    notify();
}

void TabBarItem::setImage(const QImage& image, ImageRenderingMode mode) {
    image_ = image;
    imageMode_ = mode;
    notify();
}

void TabBarItem::setSelectedImage(const QImage& image, ImageRenderingMode mode) {
    selectedImage_ = image;
    selectedMode_ = mode;
    notify();
}
