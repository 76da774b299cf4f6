#include "platform/ui/ImageLibrary.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <map>

#include "platform/foundation/LocalizedStrings.h"

namespace {

std::map<std::string, QImage>& cache() {
    static std::map<std::string, QImage> images;
    return images;
}

// The image in a file, read as the format its extension names. Qt's reader
// left to guess opens every image-format plugin it has (and the libraries
// they need) to ask each whether it knows the file, even for a PNG it reads
// itself; the first window reads its icons this way before it shows. Only a
// file whose content is not the format its name says is read by guessing.
QImage read(const QString& path, const QString& ext) {
    if (!QFileInfo(path).isFile()) return QImage();
    QImageReader named(path, ext.toLatin1());
    named.setAutoDetectImageFormat(false);
    QImage image = named.read();
    if (image.isNull()) image.load(path);
    return image;
}

QImage load(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return QImage();
    const QString folder =
        QString::fromStdString(LocalizedStrings::defaultResourcesPath()) + "/images/";
    QString file = QString::fromStdString(name);
    QString base = file;
    QString ext = "png";
    const int dot = file.lastIndexOf('.');
    if (dot > 0) {
        base = file.left(dot);
        ext = file.mid(dot + 1);
    }
    QImage image = read(folder + base + "@2x." + ext, ext);
    if (!image.isNull()) {
        image.setDevicePixelRatio(2.0);
        return image;
    }
    return read(folder + base + "." + ext, ext);
}

}  // namespace

QImage ImageLibrary::imageNamed(const std::string& name) {
    auto& images = cache();
    auto found = images.find(name);
    if (found != images.end()) return found->second;
    QImage image = load(name);
    images.emplace(name, image);
    return image;
}

bool ImageLibrary::exists(const std::string& name) { return !imageNamed(name).isNull(); }

void ImageLibrary::clearCache() { cache().clear(); }

QImage ImageLibrary::tinted(const QImage& image, const QColor& color) {
    if (image.isNull()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(1.0);  // paint in pixels
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    painter.end();
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}
