// What a screen shows in its tab of a tab bar: a title, an image and a
// selected image, each image with its rendering mode. An image may be given
// by its name in the application's images, read when it is first shown (a
// tab's selected image only once that tab is chosen). Main thread only;
// owned by its screen.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <string>

// How an image is drawn in a bar: Automatic lets the bar decide (a tab bar
// draws it as a template in the bar's tint), AlwaysOriginal keeps the image's
// own colours, AlwaysTemplate uses only its shape, filled with the tint.
enum class ImageRenderingMode { Automatic = 0, AlwaysOriginal = 1, AlwaysTemplate = 2 };

class TabBarItem {
  public:
    const QString& title() const { return title_; }
    void setTitle(const QString& title);

    const QImage& image() const;
    ImageRenderingMode imageRenderingMode() const { return imageMode_; }
    void setImage(const QImage& image, ImageRenderingMode mode = ImageRenderingMode::Automatic);
    void setImageNamed(const std::string& name, ImageRenderingMode mode = ImageRenderingMode::Automatic);

    const QImage& selectedImage() const;
    ImageRenderingMode selectedImageRenderingMode() const { return selectedMode_; }
    void setSelectedImage(const QImage& image,
                          ImageRenderingMode mode = ImageRenderingMode::Automatic);
    void setSelectedImageNamed(const std::string& name,
                               ImageRenderingMode mode = ImageRenderingMode::Automatic);

    // Called after every change (the tab bar showing the item).
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  private:
    void notify() {
        if (changed_) changed_();
    }
    QString title_;
    // An image given by name is read at its first use (the name then cleared).
    mutable QImage image_;
    mutable std::string imageName_;
    mutable QImage selectedImage_;
    mutable std::string selectedImageName_;
    ImageRenderingMode imageMode_ = ImageRenderingMode::Automatic;
    ImageRenderingMode selectedMode_ = ImageRenderingMode::Automatic;
    std::function<void()> changed_;
};
