/*
 * Draws a contact's round picture. pixmap() clips a transparent square to a circle and paints the
 * decoded photo in it; when there are no image bytes, or reading them gives a null image, it
 * paints a grey disc with the letters from initials().
 */
#include "platform/ui/ContactCardPhoto.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include "platform/contacts/DevContactFormatter.h"
#include "platform/ui/PhotoReader.h"

QString ContactCardPhoto::initials(const DevContact& contact) {
    const bool familyFirst = DevContactFormatter::nameOrder(contact) == DevNameOrder::FamilyNameFirst;
    QString letters;
    for (const std::string* part : {familyFirst ? &contact.familyName : &contact.givenName,
                                    familyFirst ? &contact.givenName : &contact.familyName}) {
        const QString p = QString::fromStdString(*part).trimmed();
        // A character outside the 16-bit range takes two QChars, and taking one would leave half
        // of it. "Ann" and "Lee" give "AL", or "LA" with the family name first.
        if (!p.isEmpty()) letters += p.left(p.at(0).isHighSurrogate() ? 2 : 1).toUpper();
    }
    if (letters.isEmpty()) letters = QString::fromStdString(DevContactFormatter::displayName(contact)).trimmed();
    // Mostly shortens the fallback name: "Acme" has four letters and becomes "A".
    if (letters.size() > 2) letters = letters.left(letters.at(0).isHighSurrogate() ? 2 : 1);
    return letters;
}

QPixmap ContactCardPhoto::pixmap(const DevContact& contact, int size) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, size, size);
    // The clip rounds both the photo and the grey fill, leaving the corners transparent.
    painter.setClipPath(circle);
    QImage photo;
    if (!contact.imageData.empty()) {
        // A picture past the pixel bound is never decoded here, on the main thread.
        const QByteArray bytes = QByteArray::fromRawData(contact.imageData.data(),
                                                         static_cast<qsizetype>(contact.imageData.size()));
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        photo = PhotoReader::read(reader);
    }
    if (!photo.isNull()) {
        painter.drawImage(QRect(0, 0, size, size),
                          photo.scaled(size, size, Qt::KeepAspectRatioByExpanding,
                                       Qt::SmoothTransformation));
        return out;
    }
    painter.fillRect(0, 0, size, size, QColor(0xa5, 0xaa, 0xb4));
    QFont font = painter.font();
    // Two fifths of the width in whole pixels: a size of 72 gives 144 / 5 = 28.
    font.setPixelSize(size * 2 / 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, initials(contact));
    return out;
}
