/*
 * Builds a table cell's widget tree and reads back the texts it shows. The tree is a row of two
 * widgets: the content view, which takes the spare width, and a holder at the right for the
 * accessory, hidden while there is nothing to show in it. The labels are made together with their
 * layout on first request, by two methods that call each other. A change of accessory type or view
 * is stored first, then rebuildAccessory() decides what the holder shows.
 */
#include "platform/ui/TableCell.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include "platform/ui/TableView.h"

namespace {

QPixmap chevronPixmap() {
    // The pixmap has 32 by 88 device pixels at ratio 2, so the painter works in a 16 by 44 space.
    // The chevron's tip at y = 22 is half of 44, which centres it.
    QPixmap pm(QSize(16, 44) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC7, 0xC7, 0xCC), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(10, 22), QPointF(4, 28)}));
    return pm;
}

}  // namespace

TableCell::TableCell(TableCellStyle style, const QString& reuseIdentifier)
    : style_(style), reuseIdentifier_(reuseIdentifier) {
    ++live_;
    setObjectName("tableCell");
    auto* row = new QHBoxLayout(this);
    // The layout puts no minimum size on the cell, so the table can lay it out at the row's size
    // even when the labels ask for more.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    content_ = new QWidget(this);
    content_->setObjectName("contentView");
    row->addWidget(content_, 1);
    accessoryHolder_ = new QWidget(this);
    auto* holder = new QHBoxLayout(accessoryHolder_);
    holder->setContentsMargins(0, 0, 12, 0);
    holder->setSpacing(0);
    row->addWidget(accessoryHolder_, 0);
    accessoryHolder_->hide();
}

TableCell::~TableCell() { --live_; }

int TableCell::live_ = 0;

// The cast down from QWidget needs the full TableView type, hence its header above. table_ clears
// itself when the table is deleted, and the result is then nullptr.
TableView* TableCell::tableView() const { return static_cast<TableView*>(table_.data()); }

QLabel* TableCell::textLabel() {
    if (text_ == nullptr) {
        text_ = new QLabel(content_);
        text_->setTextFormat(Qt::PlainText);
        text_->setObjectName("textLabel");
        // text_ is set before this call, so detailTextLabel() goes on to the layout instead of
        // calling back here.
        detailTextLabel();
    }
    return text_;
}

QLabel* TableCell::detailTextLabel() {
    if (style_ == TableCellStyle::Default) {
        if (text_ == nullptr) {
            textLabel();
        } else if (content_->layout() == nullptr) {
            // The one label fills the row, inset as in the other styles.
            auto* box = new QHBoxLayout(content_);
            box->setContentsMargins(15, 0, 15, 0);
            box->addWidget(text_, 1);
            box->setSizeConstraint(QLayout::SetNoConstraint);
        }
        return nullptr;
    }
    if (detail_ != nullptr) return detail_;
    // When the detail is asked for first, textLabel() makes the text label and calls back here;
    // that inner call creates detail_ and the layout, so nothing is left to build.
    if (text_ == nullptr) {
        textLabel();
        return detail_;
    }
    detail_ = new QLabel(content_);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setObjectName("detailTextLabel");
    // The standard arrangement of the two labels.
    QBoxLayout* box = nullptr;
    if (style_ == TableCellStyle::Subtitle) {
        box = new QVBoxLayout(content_);
        box->setContentsMargins(15, 6, 15, 6);
        box->setSpacing(2);
        box->addWidget(text_);
        box->addWidget(detail_);
    } else {
        box = new QHBoxLayout(content_);
        box->setContentsMargins(15, 0, 15, 0);
        box->setSpacing(8);
        if (style_ == TableCellStyle::Value2) {
            text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The fixed width lines the details up from row to row: within the content view they
            // start at x = 15 + 90 + 8 = 113.
            text_->setFixedWidth(90);
            box->addWidget(text_);
            box->addWidget(detail_, 1);
        } else {
            detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            box->addWidget(text_, 1);
            box->addWidget(detail_);
        }
    }
    box->setSizeConstraint(QLayout::SetNoConstraint);
    return detail_;
}

void TableCell::setAccessoryType(TableCellAccessoryType type) {
    accessoryType_ = type;
    rebuildAccessory();
}

void TableCell::setAccessoryView(QWidget* view) {
    // Setting the same view again must stop here, or the code below would schedule the very view
    // it keeps for deletion.
    if (accessoryView_ == view) return;
    if (accessoryView_) {
        // Out of the row at once; deleted on the event loop.
        accessoryHolder_->layout()->removeWidget(accessoryView_);
        accessoryView_->hide();
        accessoryView_->deleteLater();
    }
    accessoryView_ = view;
    if (view != nullptr) {
        // setParent() hides a view that it moves, so the show() in rebuildAccessory() is needed
        // for it to appear.
        view->setParent(accessoryHolder_);
        accessoryHolder_->layout()->addWidget(view);
    }
    rebuildAccessory();
}

void TableCell::rebuildAccessory() {
    // A view wins over the accessory type. accessoryView_ clears itself if the view is deleted
    // elsewhere, and the next rebuild then falls back to the type.
    if (accessoryView_) {
        if (chevron_ != nullptr) chevron_->hide();
        accessoryView_->show();
        accessoryHolder_->show();
        return;
    }
    if (accessoryType_ == TableCellAccessoryType::DisclosureIndicator) {
        if (chevron_ == nullptr) {
            chevron_ = new QLabel(accessoryHolder_);
            chevron_->setObjectName("disclosureIndicator");
            chevron_->setPixmap(chevronPixmap());
            chevron_->setFixedSize(16, 44);
            accessoryHolder_->layout()->addWidget(chevron_);
        }
        chevron_->show();
        accessoryHolder_->show();
    } else {
        if (chevron_ != nullptr) chevron_->hide();
        accessoryHolder_->hide();
    }
}

QStringList TableCell::shownTexts() const {
    QStringList texts;
    for (QWidget* w : findChildren<QWidget*>()) {
        // The cell itself is not on screen, so isVisible() would be false for its children;
        // isVisibleTo() asks whether they would show if the cell did.
        if (!w->isVisibleTo(this)) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            // As it shows: markup only when the label takes its text as markup.
            if (label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
                // A label taking its text as markup gives "Hi" for "<b>Hi</b>"; a plain text
                // label, like the standard ones, gives the tags too.
                QTextDocument doc;
                doc.setHtml(text);
                text = doc.toPlainText();
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
        }
        if (!text.isEmpty()) texts << text;
    }
    return texts;
}
