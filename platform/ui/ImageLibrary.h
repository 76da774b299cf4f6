// The application's images by name, from the "images" folder of the
// resources (LocalizedStrings::defaultResourcesPath()). A name may carry its
// extension ("icn_tab_search_active.png") or not (".png" is assumed). An image
// drawn at twice its size is stored as "<name>@2x.png" and preferred; it comes
// back with a device pixel ratio of 2, so it lays out at its size in points.
// Images are read once and kept. Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <string>

class ImageLibrary {
  public:
    // The image, or a null image when there is none of that name.
    static QImage imageNamed(const std::string& name);
    // True when imageNamed() would find an image.
    static bool exists(const std::string& name);
    // Forgets the images read so far (tests that switch resources).
    static void clearCache();

    // The image's shape filled with one colour (its alpha kept): how a bar
    // draws a template image in its tint.
    static QImage tinted(const QImage& image, const QColor& color);
};
