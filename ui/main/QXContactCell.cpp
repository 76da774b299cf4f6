#include "ui/main/QXContactCell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <map>

#include "platform/ui/ImageLibrary.h"
#include "services/model/QXContactObj.h"
#include "ui/main/ContactPhotoCache.h"
#include "ui/main/ImageIcon.h"
#include "ui/main/QXBaseViewController.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXHighlightLabel.h"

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
    row.described = true;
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

QWidget* QXMakeCellArrowView() {
    auto* arrow = new QLabel();
    arrow->setObjectName("cellArrow");
    arrow->setFixedSize(11, 22);
    arrow->setScaledContents(true);
    arrow->setPixmap(QPixmap::fromImage(QXThemedImage("table_cell_arrow")));
    return arrow;
}

QHBoxLayout* QXLayOutAvatarRow(QWidget* content, QPushButton* icon, QLabel* title, QLabel* detail,
                               int rightMargin) {
    icon->setObjectName("iconButton");
    icon->setFixedSize(48, 48);
    QFont bold = icon->font();
    bold.setBold(true);
    bold.setPixelSize(20);
    icon->setFont(bold);
    title->setObjectName("titleLabel");
    title->setFixedHeight(24);
    QFont f17 = title->font();
    f17.setPixelSize(17);
    title->setFont(f17);
    detail->setObjectName("detailLabel");
    detail->setFixedHeight(24);
    QFont f14 = detail->font();
    f14.setPixelSize(14);
    detail->setFont(f14);

    auto* row = new QHBoxLayout(content);
    row->setSizeConstraint(QLayout::SetNoConstraint);
    row->setContentsMargins(10, 0, rightMargin, 0);
    row->setSpacing(0);
    auto* iconColumn = new QVBoxLayout();
    iconColumn->setContentsMargins(0, 10, 0, 0);
    iconColumn->addWidget(icon);
    iconColumn->addStretch(1);
    row->addLayout(iconColumn);
    row->addSpacing(10);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 10, 0, 0);
    texts->setSpacing(0);
    texts->addWidget(title);
    texts->addWidget(detail);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return row;
}
