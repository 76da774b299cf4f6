/*
 * Stores a tab's title and images, and delays reading an image given by name until its getter is
 * called. For each image, setting a picture clears the name and setting a name clears the picture,
 * so the last call wins. Setters store all their values before notify(), as the handler may read
 * the item back at once.
 */
#include "platform/ui/TabBarItem.h"

#include "platform/ui/ImageLibrary.h"

namespace {

// Clearing the name makes the read happen once, even if it yields a null image.
const QImage& readIfNamed(QImage& image, std::string& name) {
    if (!name.empty()) {
        image = ImageLibrary::imageNamed(name);
        name.clear();
    }
    return image;
}

}  // namespace

const QImage& TabBarItem::image() const { return readIfNamed(image_, imageName_); }

const QImage& TabBarItem::selectedImage() const { return readIfNamed(selectedImage_, selectedImageName_); }

void TabBarItem::setTitle(const QString& title) {
    title_ = title;
    notify();
}

void TabBarItem::setImage(const QImage& image, ImageRenderingMode mode) {
    image_ = image;
    imageName_.clear();
    imageMode_ = mode;
    notify();
}

void TabBarItem::setImageNamed(const std::string& name, ImageRenderingMode mode) {
    image_ = QImage();
    imageName_ = name;
    imageMode_ = mode;
    notify();
}

void TabBarItem::setSelectedImage(const QImage& image, ImageRenderingMode mode) {
    selectedImage_ = image;
    selectedImageName_.clear();
    selectedMode_ = mode;
    notify();
}

void TabBarItem::setSelectedImageNamed(const std::string& name, ImageRenderingMode mode) {
    selectedImage_ = QImage();
    selectedImageName_ = name;
    selectedMode_ = mode;
    notify();
}
