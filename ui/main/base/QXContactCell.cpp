#include "ui/main/base/QXContactCell.h"

#include <QTextBoundaryFinder>
#include <map>

#include "platform/ui/ImageLibrary.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/drawing/ContactPhotoCache.h"
#include "ui/main/drawing/ImageIcon.h"
#include "ui/main/drawing/QXHighlightLabel.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"

namespace {


QImage avatarFor(const QImage& image) {
    return ImageIcon::circleIconWithImage(image, ContactPhotoCache::kDiscDiameter, ContactPhotoCache::kDiscBorder,
                                          QXGlobal::color(QXThemeColor::white), ContactPhotoCache::kDiscBorderAlpha);
}

// The default avatar drawn once per theme: every row without a photo shows it.
const ContactPhotoCache::Avatar& defaultAvatar() {
    static std::map<std::string, ContactPhotoCache::Avatar> byTheme;
    ContactPhotoCache::Avatar& avatar = byTheme[QXGlobal::themeName()];
    if (avatar.isNull()) {
        avatar.icon = QIcon(QPixmap::fromImage(avatarFor(QXThemedImage("icn_avatar_default"))));
        avatar.pixmap = avatar.icon.pixmap(QSize(48, 48));
    }
    return avatar;
}

// The contact's second line: its first phone number, else its first e-mail address.
QString contactDetail(const QXContactObj& contact) {
    const auto phones = contact.phoneNumbers();
    if (!phones.empty()) return QString::fromStdString(phones.front().value());
    const auto emails = contact.emailAddresses();
    if (!emails.empty()) return QString::fromStdString(emails.front().value());
    return {};
}

// The contact's photo when it has one and it has been drawn, else the
// default avatar. The photo file is never read here (rows are built at every
// paint, on the main thread): the cache reads it in the background and the
// lists paint the row again when it arrives. A missing or unreadable file
// gives an empty disc.
ContactPhotoCache::Avatar contactAvatar(const QXContactObj& contact) {
    if (contact.hasImage()) {
        ContactPhotoCache::Avatar photo =
            ContactPhotoCache::shared().find(contact.imageFilePath(), QXGlobal::color(QXThemeColor::white));
        if (!photo.isNull()) return photo;
    }
    return defaultAvatar();
}

// The groups button's two icons, each made once from the library's image:
// every row of a list shows one, and an icon made anew per row would be
// scaled to its 24 x 24 again at every paint (the scaled copy is kept per
// icon). Made again only when the library hands out another image.
QIcon groupsIcon(bool hasGroups) {
    struct Made {
        qint64 imageKey = 0;
        QIcon icon;
    };
    static Made made[2];
    const QImage image = ImageLibrary::imageNamed(hasGroups ? "icn_contact_has_groups" : "icn_contact_hasnot_groups");
    Made& kept = made[hasGroups ? 1 : 0];
    if (kept.icon.isNull() || kept.imageKey != image.cacheKey()) kept = Made{image.cacheKey(), QIcon(QPixmap::fromImage(image))};
    return kept.icon;
}

}  // namespace

TableRow QXContactRow(const QXContactObj& contact, bool withGroupsIcon, bool hasGroups, const std::string& searchText) {
    TableRow row;
    row.style = TableRowStyle::Avatar;
    row.title = QString::fromStdString(contact.displayName());
    row.detail = contactDetail(contact);
    row.avatar = contactAvatar(contact).pixmap;
    row.contactId = QString::number(contact.index());
    row.accessory = TableCellAccessoryType::DisclosureIndicator;
    if (withGroupsIcon) {
        row.trailingIcon = groupsIcon(hasGroups);
        row.trailingName = QStringLiteral("groupsButton");
    }
    if (searchText.empty()) return row;
    int32_t fieldName = 0;
    std::string labelKey, highlighted;
    contact.getHighlightedField(searchText, fieldName, labelKey, highlighted);
    if (fieldName == 0) return row;
    // The hit replaces the line it is in: the name, or the second line.
    if (fieldName == 3)
        QXHighlightLabel::parse(QString::fromStdString(highlighted), row.title, row.titleMarks);
    else
        QXHighlightLabel::parse(QString::fromStdString(highlighted), row.detail, row.detailMarks);
    return row;
}

QString QXInitialOf(const QString& title) {
    if (title.isEmpty()) return QString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    const qsizetype end = graphemes.toNextBoundary();
    return title.left(end > 0 ? end : 1);
}

TableRow QXContactSourceRow(const QXContactSource& source, int index) {
    TableRow row;
    row.style = TableRowStyle::Avatar;
    row.title = QString::fromStdString(source.title());
    row.initials = QXInitialOf(row.title);
    row.initialsSeed = index;
    // "%d contacts" for the count, the count marked where it stands in it.
    const int count = source.contactsCount();
    const QString digits = QString::number(count);
    row.detail = QXLocalizedString("%d contacts").replace("%d", digits);
    const qsizetype at = row.detail.indexOf(digits);
    if (at >= 0) row.detailMarks = {{static_cast<int>(at), static_cast<int>(digits.size())}};
    row.markTone = TableTextTone::Accent;
    row.accessory = TableCellAccessoryType::DisclosureIndicator;
    return row;
}

TableRow QXCheckRow(const QString& title, const QString& detail, bool checked) {
    TableRow row;
    row.style = TableRowStyle::Value1;
    row.title = title;
    row.detail = detail;
    row.detailTone = TableTextTone::Count;
    row.checkable = true;
    row.checked = checked;
    return row;
}
