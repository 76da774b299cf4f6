// Reads a contact's photo for a screen. The picture's size is read from its
// header first: a picture past the image decoder's pixel bound
// (ImageUtil::maxPixels(); a file of a few kilobytes may claim hundreds of
// megapixels), or one whose size cannot be read, is never decoded. Any thread.
#pragma once

#include <QImage>

class QImageReader;

class PhotoReader {
  public:
    // The picture, decoded at no more than `most` pixels a side when `most` is
    // positive (proportions kept); null for bytes that are no image and for a
    // picture that is not decoded.
    static QImage read(QImageReader& reader, int most = 0);
};
