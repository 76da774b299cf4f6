#include "ui/main/QXContactCell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <map>

#include "platform/ui/ImageLibrary.h"
#include "services/model/QXContactObj.h"
#include "ui/main/ImageIcon.h"
#include "ui/main/QXBaseViewController.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXHighlightLabel.h"

namespace {

constexpr double kAvatarDiameter = 90;
constexpr double kAvatarBorder = 3;
constexpr double kAvatarBorderAlpha = 0.4;

QImage avatarFor(const QImage& image) {
    return ImageIcon::circleIconWithImage(image, kAvatarDiameter, kAvatarBorder, QXGlobal::color(QXThemeColor::white),
                                          kAvatarBorderAlpha);
}

// The default avatar drawn once per theme: every row without a photo shows it.
const QIcon& defaultAvatar() {
    static std::map<std::string, QIcon> byTheme;
    QIcon& icon = byTheme[QXGlobal::themeName()];
    if (icon.isNull()) icon = QIcon(QPixmap::fromImage(avatarFor(QXThemedImage("icn_avatar_default"))));
    return icon;
}

// The contact's second line: its first phone number, else its first e-mail address.
QString contactDetail(const QXContactObj& contact) {
    const auto phones = contact.phoneNumbers();
    if (!phones.empty()) return QString::fromStdString(phones.front().value());
    const auto emails = contact.emailAddresses();
    if (!emails.empty()) return QString::fromStdString(emails.front().value());
    return {};
}

// The photo file is read whenever the contact says it has one; a missing
// or unreadable file gives an empty disc.
QIcon contactAvatar(const QXContactObj& contact) {
    if (contact.hasImage())
        return QIcon(QPixmap::fromImage(avatarFor(QImage(QString::fromStdString(contact.imageFilePath())))));
    return defaultAvatar();
}

QIcon groupsIcon(bool hasGroups) {
    return QIcon(QPixmap::fromImage(
        ImageLibrary::imageNamed(hasGroups ? "icn_contact_has_groups" : "icn_contact_hasnot_groups")));
}

}  // namespace

TableRow QXContactRow(const QXContactObj& contact, bool withGroupsIcon, bool hasGroups, const std::string& searchText) {
    TableRow row;
    row.described = true;
    row.style = TableRowStyle::Avatar;
    row.title = QString::fromStdString(contact.displayName());
    row.detail = contactDetail(contact);
    row.avatar = contactAvatar(contact).pixmap(QSize(48, 48));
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
