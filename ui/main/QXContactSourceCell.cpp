/*
 * Draws one address book row in two forms that must agree: a live cell filled by setCellData, and
 * a TableRow from rowFor. Both take the initial from initialOf and the count's text and position
 * from countText, so a change there reaches both. The cell keeps the row's index because restyle,
 * run again on each theme change, derives the icon's background from it.
 */
#include "ui/main/QXContactSourceCell.h"

#include <QHBoxLayout>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "services/model/QXContactSource.h"
#include "ui/main/QXContactCell.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXNotificationNames.h"
#include "ui/main/QXStrings.h"

namespace {
// HexArgb keeps the alpha, which style sheets read in this order: opaque white becomes
// "#ffffffff".
QString css(const QColor& c) { return c.name(QColor::HexArgb); }
}  // namespace

QXContactSourceCell::QXContactSourceCell(const QString& reuseIdentifier)
    : TableCell(TableCellStyle::Default, reuseIdentifier) {
    // The widgets must exist before the observer is registered, since its handler calls restyle,
    // which uses them unchecked.
    initCell();
    themeObservation_ = NotificationCenter::defaultCenter().observe(kQXThemeChangedNotification, nullptr,
                                                                    [this](const Notification&) { restyle(); });
}

void QXContactSourceCell::initCell() {
    setAccessoryType(TableCellAccessoryType::DisclosureIndicator);
    setAccessoryView(QXMakeCellArrowView());
    QWidget* content = contentView();
    iconButton_ = new QPushButton(content);
    titleLabel_ = new QLabel(content);
    titleLabel_->setTextFormat(Qt::PlainText);
    detailLabel_ = new QLabel(content);
    detailLabel_->setTextFormat(Qt::RichText);
    QXLayOutAvatarRow(content, iconButton_, titleLabel_, detailLabel_, 10);
    restyle();
}

void QXContactSourceCell::restyle() {
    titleLabel_->setStyleSheet(
        QString("color: %1; background: transparent;").arg(css(QXGlobal::color(QXThemeColor::text_dark))));
    detailLabel_->setStyleSheet(
        QString("color: %1; background: transparent;").arg(css(QXGlobal::color(QXThemeColor::text_light))));
    iconButton_->setStyleSheet(QString("QPushButton { border: none; border-radius: 24px; background: %1; color: %2; }")
                                   .arg(css(QXGlobal::shared().getThumbnailBgColor(index_)),
                                        css(QXGlobal::color(QXThemeColor::white))));
    setAccessoryView(QXMakeCellArrowView());
}

QString QXContactSourceCell::initialOf(const QString& title) {
    if (title.isEmpty()) return QString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    // The end of the first grapheme in UTF-16 units: 1 for "Anna", 2 for an emoji stored as a
    // surrogate pair. If no boundary is found (-1), one unit is taken.
    const qsizetype end = graphemes.toNextBoundary();
    return title.left(end > 0 ? end : 1);
}

namespace {

// "%d contacts" for the count, and where the count stands in it (-1: nowhere).
QString countText(int count, qsizetype& at) {
    const QString text = QXLocalizedString("%d contacts").replace("%d", QString::number(count));
    // Looks for the digits after the replacement: with 12 and an untranslated key the text is "12
    // contacts" and `at` is 0. At -1 the callers mark nothing.
    at = text.indexOf(QString::number(count));
    return text;
}

}  // namespace

TableRow QXContactSourceCell::rowFor(const QXContactSource& source, int index) {
    TableRow row;
    row.described = true;
    row.style = TableRowStyle::Avatar;
    row.title = QString::fromStdString(source.title());
    row.initials = initialOf(row.title);
    row.initialsSeed = index;
    qsizetype at = -1;
    const int count = source.contactsCount();
    row.detail = countText(count, at);
    if (at >= 0) row.detailMarks = {{static_cast<int>(at), static_cast<int>(QString::number(count).size())}};
    row.markTone = TableTextTone::Accent;
    row.accessory = TableCellAccessoryType::DisclosureIndicator;
    return row;
}

void QXContactSourceCell::setCellData(const QXContactSource& source, int index) {
    // Stored first because restyle below picks the thumbnail colour from it.
    index_ = index;
    const QString title = QString::fromStdString(source.title());
    titleLabel_->setText(title);
    const int count = source.contactsCount();
    qsizetype at = -1;
    const QString text = countText(count, at);
    const QString digits = QString::number(count);
    QString html;
    if (at >= 0) {
        // The detail label renders rich text, so the translated parts around the digits are
        // escaped. For "12 contacts" that is an empty left part, the coloured 12, and " contacts"
        // from position 2.
        html = text.left(at).toHtmlEscaped() +
               QString("<span style=\"color:%1\">").arg(css(QXGlobal::color(QXThemeColor::blue))) + digits +
               "</span>" + text.mid(at + digits.size()).toHtmlEscaped();
    } else {
        html = text.toHtmlEscaped();
    }
    detailLabel_->setText(html);
    restyle();
    iconButton_->setIcon(QIcon());
    iconButton_->setText(initialOf(title));
}
