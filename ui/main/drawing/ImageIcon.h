// Round avatars drawn in code: the contact cells and the merge field view show
// a photo in a disc with a border.
#pragma once

#include <QColor>
#include <QImage>
#include <optional>

class ImageIcon {
  public:
    // A diameter x diameter (points) image, transparent outside the disc: a
    // disc in the border colour (black when none is given), then the image
    // drawn into the inner disc of radius diameter/2 - borderWidth, both at
    // the border alpha. `scale` is pixels per point; 0 takes the screen's.
    // The callers pass 90, 3, 0.4 and the theme colour white.
    static QImage circleIconWithImage(const QImage& image, double diameter, double borderWidth,
                                      std::optional<QColor> borderColor, double borderAlpha,
                                      double scale = 0);
};
