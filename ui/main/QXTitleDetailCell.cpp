/*
 * Builds rows that show a title, an optional detail and an arrow, as three cell classes and one
 * plain row description. Construction creates or sizes the labels for the cell's style and colours
 * them, then subscribes to the theme notification, whose callback runs the same colouring code
 * again. A caller resets a reused cell first and then sets its texts. A style-0 swipeable row also
 * needs its actual width before its height is asked for. The check box cell takes over the
 * swipeable layout and adds the checked state, its picture and the delegate call.
 */
#include "ui/main/QXTitleDetailCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/ui/ImageLibrary.h"
#include "ui/main/QXContactCell.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXNotificationNames.h"

namespace {

// Works on a copy of the widget's font, so family and weight stay and only the size changes. There
// is no null check: callers test an optional label first.
void setFontSize(QWidget* w, int px) {
    QFont f = w->font();
    f.setPixelSize(px);
    w->setFont(f);
}

// A null label is accepted because some styles have no detail label. HexArgb writes the colour as
// #AARRGGBB, so a translucent theme colour keeps its alpha in the style sheet.
void setColor(QLabel* label, const QColor& color) {
    if (label == nullptr) return;
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
}

// Hiding the indicator removes the themed arrow; showing it again brings the
// platform's chevron (the arrow view is not put back).
void applyIndicatorHidden(TableCell* cell, bool hidden) {
    if (hidden) {
        cell->setAccessoryType(TableCellAccessoryType::None);
        cell->setAccessoryView(nullptr);
    } else {
        cell->setAccessoryType(TableCellAccessoryType::DisclosureIndicator);
    }
}

// Sets the type as well as the view, because indicatorHidden() looks only at the type.
void applyArrow(TableCell* cell) {
    cell->setAccessoryType(TableCellAccessoryType::DisclosureIndicator);
    cell->setAccessoryView(QXMakeCellArrowView());
}

}  // namespace

// QXTitleDetailCell ----------------------------------------------------------

QXTitleDetailCell::QXTitleDetailCell(const QString& reuseIdentifier, TableCellStyle style)
    : TableCell(style, reuseIdentifier) {
    initCell();
    themeObservation_ = NotificationCenter::defaultCenter().observe(kQXThemeChangedNotification, nullptr,
                                                                    [this](const Notification&) { setCellDefault(); });
}

void QXTitleDetailCell::initCell() {
    setFontSize(textLabel(), 17);
    if (detailTextLabel() != nullptr) setFontSize(detailTextLabel(), 16);
    setCellDefault();
}

// Puts a reused cell back to the theme's look: the arrow returns even after
// setIndicatorHidden(true), and colours set by hand are replaced.
void QXTitleDetailCell::setCellDefault() {
    applyArrow(this);
    setCellTitleColor(QXGlobal::color(QXThemeColor::text_dark));
    setCellDetailColor(QXGlobal::color(QXThemeColor::text_light));
}

void QXTitleDetailCell::setIndicatorHidden(bool hidden) { applyIndicatorHidden(this, hidden); }

void QXTitleDetailCell::setCellTitle(const QString& title, const QString& detail) {
    textLabel()->setText(title);
    if (detailTextLabel() != nullptr) detailTextLabel()->setText(detail);
}

void QXTitleDetailCell::setCellTitleColor(const QColor& color) { setColor(textLabel(), color); }
void QXTitleDetailCell::setCellDetailColor(const QColor& color) { setColor(detailTextLabel(), color); }

// QXSWTitleDetailCell --------------------------------------------------------

QXSWTitleDetailCell::QXSWTitleDetailCell(const QString& reuseIdentifier, TableCellStyle style)
    : QXSWTitleDetailCell(reuseIdentifier, style, false) {}

// The check box has to be chosen here, since initCell() builds the layout once and has no later
// step that adds the button.
QXSWTitleDetailCell::QXSWTitleDetailCell(const QString& reuseIdentifier, TableCellStyle style, bool checkBox)
    : SwipeableTableCell(style, reuseIdentifier) {
    initCell(checkBox);
    themeObservation_ = NotificationCenter::defaultCenter().observe(kQXThemeChangedNotification, nullptr,
                                                                    [this](const Notification&) { restyle(); });
}

void QXSWTitleDetailCell::initCell(bool checkBox) {
    QWidget* content = contentView();
    const TableCellStyle s = style();
    const bool sideBySide = s == TableCellStyle::Value1 || s == TableCellStyle::Value2;
    titleLabel_ = new QLabel(content);
    // Titles and details are data, so plain text keeps QLabel from reading something like "<b>" in
    // them as markup.
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setObjectName("titleLabel");
    titleLabel_->setWordWrap(true);
    setFontSize(titleLabel_, 17);
    // In Value2 the title is right-aligned against the detail; in Value1 the detail is
    // right-aligned towards the arrow instead.
    if (s == TableCellStyle::Value2) titleLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    if (s != TableCellStyle::Default) {
        detailLabel_ = new QLabel(content);
        detailLabel_->setTextFormat(Qt::PlainText);
        detailLabel_->setObjectName("detailLabel");
        detailLabel_->setWordWrap(true);
        setFontSize(detailLabel_, 15);
        if (s == TableCellStyle::Value1) detailLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
    if (checkBox) {
        checkbox_ = new QPushButton(content);
        checkbox_->setObjectName("checkboxButton");
        checkbox_->setFixedSize(24, 24);
        checkbox_->setIconSize(QSize(24, 24));
        checkbox_->setFlat(true);
        checkbox_->setStyleSheet("QPushButton { border: none; background: transparent; }");
    }

    auto* row = new QHBoxLayout(content);
    // The height comes from getCellHeight() or the static height functions, so the layout must not
    // force a minimum size taken from the labels onto the content view.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    if (checkbox_ != nullptr) {
        auto* boxColumn = new QVBoxLayout();
        // Centres the 24 px button in the row height: 23 + 24 + 23 = 70 for the subtitle style, 10
        // + 24 + 10 = 44 for a one-line row.
        boxColumn->setContentsMargins(0, s == TableCellStyle::Subtitle ? 23 : 10, 0, 0);
        boxColumn->addWidget(checkbox_);
        boxColumn->addStretch(1);
        row->addLayout(boxColumn);
        row->addSpacing(10);
    }
    // Both side-by-side styles differ from Default, so detailLabel_ exists in this branch. The
    // detail has a fixed width and the title stretches over what is left after a gap of 4.
    if (sideBySide) {
        titleLabel_->setFixedHeight(24);
        detailLabel_->setFixedHeight(24);
        detailLabel_->setFixedWidth(detailWidth_);
        auto* t = new QVBoxLayout();
        t->setContentsMargins(0, 10, 0, 0);
        t->addWidget(titleLabel_);
        t->addStretch(1);
        auto* d = new QVBoxLayout();
        d->setContentsMargins(0, 10, 0, 0);
        d->addWidget(detailLabel_);
        d->addStretch(1);
        row->addLayout(t, 1);
        row->addSpacing(4);
        row->addLayout(d);
    } else {
        auto* column = new QVBoxLayout();
        column->setContentsMargins(0, 10, 0, 0);
        column->setSpacing(2);
        column->addWidget(titleLabel_);
        // With a detail, both lines are fixed: 10 + 24 + 2 + 24 = 60, which leaves 10 below in a
        // 70 px row. Without one, the title keeps a free height so that it can wrap, and
        // titleHeight() sizes the row for it.
        if (detailLabel_ != nullptr) {
            titleLabel_->setFixedHeight(24);
            detailLabel_->setFixedHeight(24);
            column->addWidget(detailLabel_);
        }
        column->addStretch(1);
        row->addLayout(column, 1);
    }
    // The first arrow must come from here, as restyle() only renews an accessory view that is
    // already present.
    applyArrow(this);
    restyle();
}

// A colour set by the caller wins over the theme's. The arrow is made anew for the current theme,
// but a hidden one has a null view and so stays hidden.
void QXSWTitleDetailCell::restyle() {
    setColor(titleLabel_, titleColor_.value_or(QXGlobal::color(QXThemeColor::text_dark)));
    setColor(detailLabel_, detailColor_.value_or(QXGlobal::color(QXThemeColor::text_light)));
    if (accessoryView() != nullptr) setAccessoryView(QXMakeCellArrowView());
}

// Forgets the caller's colours, so restyle() falls back to the theme. It does not bring back an
// arrow that setIndicatorHidden() removed.
void QXSWTitleDetailCell::setCellDefault() {
    titleColor_.reset();
    detailColor_.reset();
    restyle();
}

void QXSWTitleDetailCell::setIndicatorHidden(bool hidden) { applyIndicatorHidden(this, hidden); }

void QXSWTitleDetailCell::setCellTitle(const QString& title, const QString& detail) {
    titleLabel_->setText(title);
    if (detailLabel_ != nullptr) detailLabel_->setText(detail);
}

// The colour is stored as well as applied, so that restyle() can set it again after a theme
// change.
void QXSWTitleDetailCell::setCellTitleColor(const QColor& color) {
    titleColor_ = color;
    setColor(titleLabel_, color);
}

void QXSWTitleDetailCell::setCellDetailColor(const QColor& color) {
    detailColor_ = color;
    setColor(detailLabel_, color);
}

// A negative width is kept as given and returned by detailWidth(), but the label gets 0.
void QXSWTitleDetailCell::setCellDetailWidth(int width) {
    detailWidth_ = width;
    if (detailLabel_ != nullptr && (style() == TableCellStyle::Value1 || style() == TableCellStyle::Value2))
        detailLabel_->setFixedWidth(std::max(0, width));
}

namespace {

// Measures the wrapped text, caps it at 200 and adds 20 for the space above and below, with 44 as
// the floor. A text 21 high gives 41 and so 44, one of 63 gives 83, and one of 260 gives 220. A
// width of zero or less is measured as 1.
double titleHeight(const QFont& font, const QString& title, double textWidth) {
    const int w = std::max(1, static_cast<int>(textWidth));
    const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, w, 200),
                                                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
    const double h = std::min(200, r.height()) + 20.0;
    return std::max(44.0, h);
}

}  // namespace

double QXSWTitleDetailCell::titleHeightForWidth(double textWidth) const {
    return titleHeight(titleLabel_->font(), titleLabel_->text(), textWidth);
}

// Has no label to ask, so it rebuilds the font that initCell() gives the title: the application's
// QLabel font at 17 px. Change both sizes together, or this height will no longer match
// getCellHeight(). A 320 wide row measures the title at 300, or at 266 with a check box.
double QXSWTitleDetailCell::heightForTitle(const QString& title, double rowWidth, bool checkBox) {
    QFont font = QApplication::font("QLabel");
    font.setPixelSize(17);
    // The check box takes 34 more of the row.
    return titleHeight(font, title, rowWidth - (checkBox ? 54 : 20));
}

// The first three styles have labels of fixed height, so their text does not matter. Otherwise the
// title is measured beside the side margins (10 + 10) and, if present, the button and its gap (24
// + 10), which makes 20 or 54.
double QXSWTitleDetailCell::getCellHeight() const {
    switch (style()) {
        case TableCellStyle::Subtitle:
        case TableCellStyle::Value1:
        case TableCellStyle::Value2: return heightForStyle(style());
        // The check box takes 34 more of the row.
        default: return titleHeightForWidth(actualWidth_ - (checkbox_ != nullptr ? 54 : 20));
    }
}

// QXCheckBoxTitleDetailCell --------------------------------------------------

QXCheckBoxTitleDetailCell::QXCheckBoxTitleDetailCell(const QString& reuseIdentifier, TableCellStyle style)
    : QXSWTitleDetailCell(reuseIdentifier, style, true) {
    // The base constructor was passed true, so checkbox_ already exists here.
    QObject::connect(checkbox_, &QPushButton::clicked, this, [this] { onCheckboxClick(); });
    showState();
}

void QXCheckBoxTitleDetailCell::showState() {
    const char* name = radio_ ? (checked_ ? "icn_radio_checked.png" : "icn_radio.png")
                              : (checked_ ? "icn_checkbox_checked.png" : "icn_checkbox.png");
    checkbox_->setIcon(QIcon(QPixmap::fromImage(ImageLibrary::imageNamed(name))));
    checkbox_->setProperty("selected", checked_);
}

// Hides the two-argument setCellTitle() of the base class, so callers of this type have to give
// the checked state too.
void QXCheckBoxTitleDetailCell::setCellTitle(const QString& title, const QString& detail, bool checked) {
    QXSWTitleDetailCell::setCellTitle(title, detail);
    checked_ = checked;
    showState();
}

void QXCheckBoxTitleDetailCell::setCellIsRadioBox() {
    radio_ = true;
    showState();
}

void QXCheckBoxTitleDetailCell::setCellIsCheckBox() {
    radio_ = false;
    showState();
}

// State and picture change before the delegate is called, so isChecked() already agrees with the
// argument it receives. In radio mode a second tap also switches the button off, and clearing
// other rows is left to the delegate.
void QXCheckBoxTitleDetailCell::onCheckboxClick() {
    checked_ = !checked_;
    showState();
    if (delegate_ != nullptr) delegate_->checkBoxTitleDetailCell(this, checked_);
}

// Only fills in a description and creates no widget. The row stays checkable when unchecked;
// `checked` carries the state alone.
TableRow QXCheckRow(const QString& title, const QString& detail, bool checked) {
    TableRow row;
    row.described = true;
    row.style = TableRowStyle::Value1;
    row.title = title;
    row.detail = detail;
    row.detailTone = TableTextTone::Count;
    row.checkable = true;
    row.checked = checked;
    return row;
}
