#include "platform/ui/ImageLibrary.h"

#include <QFileInfo>
#include <QPainter>
#include <map>

#include "platform/foundation/LocalizedStrings.h"

namespace {

std::map<std::string, QImage>& cache() {
    static std::map<std::string, QImage> images;
    return images;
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
    QImage image;
    if (image.load(folder + base + "@2x." + ext)) {
        image.setDevicePixelRatio(2.0);
        return image;
    }
    if (image.load(folder + base + "." + ext)) return image;
    return QImage();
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
