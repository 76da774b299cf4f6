// A resources folder of its own for a test: one-colour square images written
// into its images/ folder and read through ImageLibrary while it lives (the
// folder, the setting and the library's cache are undone at its end).
#pragma once

#include <stdlib.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <string>

#include "platform/ui/ImageLibrary.h"
#include "tests/support/TempFolder.h"

class ImageFolder {
  public:
    ImageFolder() {
        std::filesystem::create_directories(folder_.path() + "/images");
        setenv("TABULON_RESOURCES", folder_.path().c_str(), 1);
        ImageLibrary::clearCache();
    }
    ~ImageFolder() {
        unsetenv("TABULON_RESOURCES");
        ImageLibrary::clearCache();
    }
    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    // Writes (or rewrites) images/<name> as a square of one colour.
    bool write(const std::string& name, const QColor& color, int side = 20) const {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(color);
        return image.save(QString::fromStdString(folder_.path() + "/images/" + name), "PNG");
    }

  private:
    scratch::Folder folder_{"tabulon-images-"};
};
