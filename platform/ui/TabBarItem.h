// What a screen shows in its tab of a tab bar: a title, an image and a
// selected image, each image with its rendering mode. Main thread only;
// owned by its screen.
#pragma once

#include <QImage>
#include <QString>
#include <functional>

// How an image is drawn in a bar: Automatic lets the bar decide (a tab bar
// draws it as a template in the bar's tint), AlwaysOriginal keeps the image's
// own colours, AlwaysTemplate uses only its shape, filled with the tint.
enum class ImageRenderingMode { Automatic = 0, AlwaysOriginal = 1, AlwaysTemplate = 2 };

class TabBarItem {
  public:
    const QString& title() const { return title_; }
    void setTitle(const QString& title);

    const QImage& image() const { return image_; }
    ImageRenderingMode imageRenderingMode() const { return imageMode_; }
    void setImage(const QImage& image, ImageRenderingMode mode = ImageRenderingMode::Automatic);

    const QImage& selectedImage() const { return selectedImage_; }
    ImageRenderingMode selectedImageRenderingMode() const { return selectedMode_; }
    void setSelectedImage(const QImage& image,
                          ImageRenderingMode mode = ImageRenderingMode::Automatic);

    // Called after every change (the tab bar showing the item).
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  private:
    void notify() {
        if (changed_) changed_();
    }
    QString title_;
    QImage image_;
    QImage selectedImage_;
    ImageRenderingMode imageMode_ = ImageRenderingMode::Automatic;
    ImageRenderingMode selectedMode_ = ImageRenderingMode::Automatic;
    std::function<void()> changed_;
};
