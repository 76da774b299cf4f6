/*
 * Checks a picture's size before decoding and scales large ones down.
 */
#include "platform/ui/PhotoReader.h"

#include <QImageReader>
#include <cstdint>

#include "platform/foundation/ImageUtil.h"

QImage PhotoReader::read(QImageReader& reader, int most) {
    const QSize size = reader.size();
    if (!size.isValid() || static_cast<int64_t>(size.width()) * size.height() > ImageUtil::maxPixels())
        return QImage();
    // With most = 100, 4000 x 1000 becomes 100 x 25; 5000 x 10 would get height 0, which
    // expandedTo() raises to 1.
    if (most > 0 && (size.width() > most || size.height() > most))
        reader.setScaledSize(size.scaled(most, most, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}
