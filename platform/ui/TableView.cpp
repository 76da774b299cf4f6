#include "platform/ui/TableView.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cassert>

#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/AlertController.h"

namespace {

constexpr int kSwipeStart = 10;     // points of sideways travel before a drag is a swipe
constexpr int kSwipeOpen = 30;      // points to the left that open the row
constexpr int kMinButtonWidth = 72;
constexpr int kIndexWidth = 18;

// The deepest child of a cell under a point (cell coordinates). QWidget::childAt
// skips every child of a widget that was never shown, which a cell never is.
QWidget* childOfCellAt(QWidget* parent, const QPoint& p, QWidget* cell) {
    const QObjectList& kids = parent->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (w == nullptr || w->isWindow() || !w->isVisibleTo(cell) || !w->geometry().contains(p)) continue;
        QWidget* deeper = childOfCellAt(w, p - w->pos(), cell);
        return deeper != nullptr ? deeper : w;
    }
    return nullptr;
}

}  // namespace

// One flat row per header, row and footer; heights come from the table's cache.
class TableView::Model : public QAbstractListModel {
  public:
    explicit Model(TableView* table) : QAbstractListModel(table), table_(table) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : table_->flatCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= table_->flatCount()) return {};
        if (role == Qt::SizeHintRole) return QSize(1, table_->flatRowHeight(index.row()));
        if (role == Qt::AccessibleTextRole) return table_->flatRowText(index.row());
        return {};
    }
    void reset(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }

  private:
    TableView* table_;
};

class TableView::Painter : public QAbstractItemDelegate {
  public:
    explicit Painter(TableView* table) : QAbstractItemDelegate(table), table_(table) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        table_->paintFlatRow(painter, option.rect, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return QSize(table_->viewport()->width(), table_->flatRowHeight(index.row()));
    }

  private:
    TableView* table_;
};

class TableView::IndexBar : public QWidget {
  public:
    explicit IndexBar(TableView* table) : QWidget(table), table_(table) {
        setObjectName("sectionIndex");
        QFont f = font();
        f.setPixelSize(11);
        f.setBold(true);
        setFont(f);
    }
    QColor color = QColor(0x00, 0x7A, 0xFF);
    // The title's rectangle in this widget.
    QRect titleRect(int i) const {
        const int n = table_->indexTitles_.size();
        const int step = n > 0 ? std::min(16, height() / n) : 0;
        const int top = (height() - step * n) / 2;
        return QRect(0, top + i * step, width(), step);
    }
    void pick(int y) {
        const int n = table_->indexTitles_.size();
        for (int i = 0; i < n; ++i) {
            const QRect r = titleRect(i);
            if (y >= r.top() && y <= r.bottom()) {
                if (table_->dataSource_ == nullptr) return;
                const int section =
                    table_->dataSource_->sectionForSectionIndexTitle(table_, table_->indexTitles_[i], i);
                table_->scrollToSection(section);
                return;
            }
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color);
        for (int i = 0; i < table_->indexTitles_.size(); ++i)
            p.drawText(titleRect(i), Qt::AlignCenter, table_->indexTitles_[i]);
    }
    void mousePressEvent(QMouseEvent* e) override { pick(e->position().toPoint().y()); }
    void mouseMoveEvent(QMouseEvent* e) override { pick(e->position().toPoint().y()); }

  private:
    TableView* table_;
};

TableView::TableView(QWidget* parent) : QListView(parent) {
    setObjectName("tableView");
    model_ = new Model(this);
    painter_ = new Painter(this);
    setModel(model_);
    setItemDelegate(painter_);
    setUniformItemSizes(false);
    setLayoutMode(QListView::SinglePass);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    setMouseTracking(false);
    indexBar_ = new IndexBar(this);
    indexBar_->hide();
    setTableBackgroundColor(background_);
}

TableView::~TableView() {
    for (auto& [id, cell] : cells_)
        if (cell) delete cell.data();
}

void TableView::setTableFooterHeight(int height) {
    footerHeight_ = std::max(0, height);
    reloadData();
}

void TableView::setSeparatorColor(const QColor& color) {
    separatorColor_ = color;
    viewport()->update();
}

void TableView::setTableBackgroundColor(const QColor& color) {
    background_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Base, color.isValid() ? color : QColor(Qt::transparent));
    p.setColor(QPalette::Window, color.isValid() ? color : QColor(Qt::transparent));
    setPalette(p);
    viewport()->setAutoFillBackground(color.isValid() && color.alpha() > 0);
    viewport()->update();
}

void TableView::setSectionIndexColor(const QColor& color) {
    indexBar_->color = color;
    indexBar_->update();
}

int TableView::flatCount() const {
    int n = sections_.empty() ? 0 : sections_.back().firstFlat + (sections_.back().header ? 1 : 0) +
                                        sections_.back().rows;
    return n + (footerHeight_ > 0 ? 1 : 0);
}

int TableView::flatRowHeight(int flatRow) const {
    if (flatRow < 0 || flatRow >= static_cast<int>(heights_.size())) return 0;
    return heights_[static_cast<size_t>(flatRow)];
}

TableView::FlatRow TableView::flatToRow(int flat) const {
    FlatRow out;
    if (flat < 0 || flat >= flatCount()) return out;
    if (footerHeight_ > 0 && flat == flatCount() - 1) {
        out.footer = true;
        return out;
    }
    // The last section that starts at or before the row.
    auto it = std::upper_bound(sections_.begin(), sections_.end(), flat,
                               [](int f, const Section& s) { return f < s.firstFlat; });
    if (it == sections_.begin()) return out;
    --it;
    out.section = static_cast<int>(it - sections_.begin());
    const int offset = flat - it->firstFlat;
    out.row = it->header ? offset - 1 : offset;
    return out;
}

int TableView::flatOf(IndexPath ip) const {
    if (ip.section < 0 || ip.section >= numberOfSections()) return -1;
    const Section& s = sections_[static_cast<size_t>(ip.section)];
    if (ip.row < -1 || ip.row >= s.rows) return -1;
    if (ip.row == -1) return s.header ? s.firstFlat : -1;
    return s.firstFlat + (s.header ? 1 : 0) + ip.row;
}

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return sections_[static_cast<size_t>(section)].rows;
}

void TableView::reloadData() {
    closeSwipeRow();
    model_->reset([this] {
        sections_.clear();
        heights_.clear();
        indexTitles_.clear();
        if (dataSource_ == nullptr) return;
        const int count = std::max(0, dataSource_->numberOfSectionsInTableView(this));
        sections_.reserve(static_cast<size_t>(count));
        int flat = 0;
        for (int s = 0; s < count; ++s) {
            Section sec;
            sec.firstFlat = flat;
            sec.rows = std::max(0, dataSource_->numberOfRowsInSection(this, s));
            double hh = delegate_ != nullptr ? delegate_->heightForHeaderInSection(this, s) : -1;
            if (hh < 0) hh = headerHeight_;
            sec.header = hh > 0;
            if (sec.header) heights_.push_back(static_cast<int>(std::ceil(hh)));
            for (int r = 0; r < sec.rows; ++r) {
                double h = delegate_ != nullptr ? delegate_->heightForRowAtIndexPath(this, IndexPath{s, r}) : -1;
                if (h < 0) h = rowHeight_;
                heights_.push_back(std::max(1, static_cast<int>(std::ceil(h))));
            }
            flat += (sec.header ? 1 : 0) + sec.rows;
            sections_.push_back(sec);
        }
        if (footerHeight_ > 0) heights_.push_back(footerHeight_);
        indexTitles_ = dataSource_->sectionIndexTitlesForTableView(this);
    });
    assert(static_cast<int>(heights_.size()) == flatCount());
    if (currentRow_.isValid() && flatOf(currentRow_) < 0) currentRow_ = IndexPath{};
    placeIndexBar();
    viewport()->update();
}

TableCell* TableView::dequeueReusableCellWithIdentifier(const QString& reuseIdentifier) const {
    auto it = cells_.find(reuseIdentifier);
    return it == cells_.end() ? nullptr : it->second.data();
}

void TableView::layoutCell(TableCell* cell, const QSize& size) {
    cell->setGeometry(QRect(QPoint(0, 0), size));
    // The cell is never shown: lay out every layout in it now, outer ones first.
    if (cell->layout() != nullptr) {
        cell->layout()->invalidate();
        cell->layout()->activate();
    }
    for (QWidget* w : cell->findChildren<QWidget*>()) {
        if (w->layout() != nullptr) {
            w->layout()->invalidate();
            w->layout()->activate();
        }
    }
}

TableCell* TableView::fill(IndexPath ip, const QSize& size) {
    if (dataSource_ == nullptr) return nullptr;
    TableCell* cell = dataSource_->cellForRowAtIndexPath(this, ip);
    if (cell == nullptr) return nullptr;
    ++fills_;
    auto& kept = cells_[cell->reuseIdentifier()];
    if (kept != cell) {
        if (kept) kept->deleteLater();
        kept = cell;
    }
    if (cell->parentWidget() != viewport()) {
        cell->setParent(viewport());
        cell->hide();
    }
    cell->table_ = this;
    cell->indexPath_ = ip;
    if (delegate_ != nullptr) delegate_->willDisplayCell(this, cell, ip);
    layoutCell(cell, size);
    return cell;
}

TableCell* TableView::cellForRowAtIndexPath(IndexPath ip) {
    const int flat = flatOf(ip);
    if (flat < 0 || ip.row < 0) return nullptr;
    return fill(ip, QSize(viewport()->width(), flatRowHeight(flat)));
}

int TableView::openOffset() const {
    int total = 0;
    for (const QRect& r : utilityButtonRects()) total += r.width();
    return total;
}

std::vector<QRect> TableView::utilityButtonRects() const {
    std::vector<QRect> out;
    if (!openRow_.isValid()) return out;
    const QRect row = rectForRowAtIndexPath(openRow_);
    if (row.isEmpty()) return out;
    QFontMetrics fm(font());
    int x = row.right() + 1;
    std::vector<int> widths;
    for (const auto& b : openButtons_) widths.push_back(std::max(kMinButtonWidth, fm.horizontalAdvance(b.title) + 30));
    int total = 0;
    for (int w : widths) total += w;
    x -= total;
    for (int w : widths) {
        out.emplace_back(x, row.top(), w, row.height());
        x += w;
    }
    return out;
}

void TableView::paintFlatRow(QPainter* painter, const QRect& optionRect, int flatRow) {
    const QRect rect(0, optionRect.top(), viewport()->width(), optionRect.height());
    const FlatRow fr = flatToRow(flatRow);
    if (fr.footer || fr.section < 0) return;
    painter->save();
    if (fr.row < 0) {
        TableHeaderLook look;
        look.tintColor = QColor(0xF7, 0xF7, 0xF7);
        look.textColor = QColor(0x6D, 0x6D, 0x72);
        look.text = dataSource_ != nullptr ? dataSource_->titleForHeaderInSection(this, fr.section) : QString();
        if (delegate_ != nullptr) delegate_->willDisplayHeaderView(this, look, fr.section);
        painter->fillRect(rect, look.tintColor);
        painter->setPen(look.textColor);
        QFont f = font();
        f.setPixelSize(14);
        f.setBold(true);
        painter->setFont(f);
        painter->drawText(rect.adjusted(15, 0, -15, 0), Qt::AlignVCenter | Qt::AlignLeft, look.text);
        painter->restore();
        return;
    }
    const IndexPath ip{fr.section, fr.row};
    TableCell* cell = fill(ip, rect.size());
    if (cell == nullptr) {
        painter->restore();
        return;
    }
    int shift = 0;
    if (openRow_ == ip) {
        shift = openOffset();
        const auto rects = utilityButtonRects();
        QFont f = font();
        f.setPixelSize(15);
        painter->setFont(f);
        for (size_t i = 0; i < rects.size() && i < openButtons_.size(); ++i) {
            painter->fillRect(rects[i], openButtons_[i].color);
            painter->setPen(Qt::white);
            painter->drawText(rects[i], Qt::AlignCenter, openButtons_[i].title);
        }
    }
    const QRect cellRect = rect.translated(-shift, 0);
    if (cell->backgroundColor().isValid()) painter->fillRect(cellRect, cell->backgroundColor());
    // Through an image: a widget rendered straight into another widget's
    // paint lands at the backing store's offsets, not at the row.
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSize pixels = (QSizeF(cellRect.size()) * dpr).toSize();
    if (rowImage_.size() != pixels) rowImage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    rowImage_.setDevicePixelRatio(dpr);
    rowImage_.fill(Qt::transparent);
    cell->render(&rowImage_, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->drawImage(cellRect.topLeft(), rowImage_);
    painter->fillRect(QRect(cellRect.left(), rect.bottom(), cellRect.width(), 1), separatorColor_);
    if (ip == currentRow_ && hasFocus()) {
        painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    const QRect view = viewport()->rect();
    QModelIndex first = indexAt(QPoint(1, 0));
    int flat = first.isValid() ? first.row() : 0;
    for (; flat < flatCount(); ++flat) {
        const QRect r = visualRect(model_->index(flat, 0));
        if (r.top() > view.bottom()) break;
        if (!r.intersects(view)) continue;
        const FlatRow fr = flatToRow(flat);
        if (!fr.footer && fr.row >= 0) out.push_back(IndexPath{fr.section, fr.row});
    }
    return out;
}

QRect TableView::rectForRowAtIndexPath(IndexPath ip) const {
    const int flat = flatOf(ip);
    if (flat < 0 || ip.row < 0) return {};
    QRect r = visualRect(model_->index(flat, 0));
    return QRect(0, r.top(), viewport()->width(), r.height());
}

QRect TableView::rectForHeaderInSection(int section) const {
    const int flat = flatOf(IndexPath{section, -1});
    if (flat < 0) return {};
    QRect r = visualRect(model_->index(flat, 0));
    return QRect(0, r.top(), viewport()->width(), r.height());
}

IndexPath TableView::indexPathForRowAtPoint(const QPoint& p) const {
    const QModelIndex index = indexAt(QPoint(1, p.y()));
    if (!index.isValid()) return {};
    const FlatRow fr = flatToRow(index.row());
    if (fr.footer || fr.row < 0) return {};
    return IndexPath{fr.section, fr.row};
}

void TableView::scrollToRowAtIndexPath(IndexPath ip, bool atTop) {
    const int flat = flatOf(ip);
    if (flat < 0) return;
    scrollTo(model_->index(flat, 0), atTop ? QAbstractItemView::PositionAtTop : QAbstractItemView::EnsureVisible);
}

void TableView::scrollToSection(int section) {
    if (section < 0 || section >= numberOfSections()) return;
    const Section& s = sections_[static_cast<size_t>(section)];
    if (!s.header && s.rows == 0) return;
    scrollTo(model_->index(s.firstFlat, 0), QAbstractItemView::PositionAtTop);
}

QString TableView::headerTitle(int section) const {
    if (dataSource_ == nullptr || section < 0 || section >= numberOfSections()) return {};
    return dataSource_->titleForHeaderInSection(const_cast<TableView*>(this), section);
}

bool TableView::openSwipeRow(IndexPath ip) {
    if (flatOf(ip) < 0 || ip.row < 0) return false;
    auto* cell = dynamic_cast<SwipeableTableCell*>(cellForRowAtIndexPath(ip));
    if (cell == nullptr || cell->rightUtilityButtons().empty()) return false;
    std::vector<UtilityButton> buttons = cell->rightUtilityButtons();
    closeSwipeRow();
    scrollToRowAtIndexPath(ip);  // before opening: a scroll closes the open row
    openRow_ = ip;
    openButtons_ = std::move(buttons);
    viewport()->update();
    return true;
}

void TableView::closeSwipeRow() {
    if (!openRow_.isValid()) return;
    openRow_ = IndexPath{};
    openButtons_.clear();
    viewport()->update();
}

void TableView::handleTap(const QPoint& pos) {
    if (openRow_.isValid()) {
        const auto rects = utilityButtonRects();
        for (size_t i = 0; i < rects.size(); ++i) {
            if (!rects[i].contains(pos)) continue;
            triggerUtilityButton(openRow_, static_cast<int>(i));
            return;
        }
        closeSwipeRow();
        return;
    }
    const IndexPath ip = indexPathForRowAtPoint(pos);
    if (!ip.isValid()) return;
    const QRect rowRect = rectForRowAtIndexPath(ip);
    TableCell* cell = cellForRowAtIndexPath(ip);
    if (cell == nullptr) return;
    QWidget* hit = childOfCellAt(cell, pos - rowRect.topLeft(), cell);
    for (QWidget* w = hit; w != nullptr && w != cell; w = w->parentWidget()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->isEnabled()) {
                button->click();
                viewport()->update();
                return;
            }
        }
    }
    if (delegate_ != nullptr) delegate_->didSelectRowAtIndexPath(this, ip);
}

void TableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    swiping_ = false;
    pressPos_ = event->position().toPoint();
    event->accept();
}

void TableView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const QPoint d = event->position().toPoint() - pressPos_;
    if (!swiping_ && std::abs(d.x()) > kSwipeStart && std::abs(d.x()) > std::abs(d.y())) swiping_ = true;
    event->accept();
}

void TableView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    const QPoint pos = event->position().toPoint();
    const int dx = pos.x() - pressPos_.x();
    if (swiping_ || std::abs(dx) > kSwipeStart) {
        swiping_ = false;
        const IndexPath ip = indexPathForRowAtPoint(pressPos_);
        if (dx <= -kSwipeOpen) {
            if (openRow_.isValid() && openRow_ != ip) closeSwipeRow();
            if (ip.isValid()) openSwipeRow(ip);
        } else if (dx >= kSwipeOpen && openRow_ == ip) {
            closeSwipeRow();
        }
        event->accept();
        return;
    }
    handleTap(pos);
    event->accept();
}

void TableView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void TableView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    placeIndexBar();
}

void TableView::scrollContentsBy(int dx, int dy) {
    if (dy != 0 && openRow_.isValid() && !pressed_) closeSwipeRow();
    QListView::scrollContentsBy(dx, dy);
}

QWidget* TableView::sectionIndexBar() const { return indexBar_; }

QRect TableView::sectionIndexTitleRect(int i) const { return indexBar_->titleRect(i); }

void TableView::placeIndexBar() {
    if (indexTitles_.isEmpty()) {
        indexBar_->hide();
        return;
    }
    const QRect v = viewport()->geometry();
    indexBar_->setGeometry(v.right() - kIndexWidth + 1, v.top(), kIndexWidth, v.height());
    indexBar_->show();
    indexBar_->raise();
    indexBar_->update();
}

QString TableView::flatRowText(int flatRow) {
    const FlatRow fr = flatToRow(flatRow);
    if (fr.footer || fr.section < 0) return {};
    if (fr.row < 0) return headerTitle(fr.section);
    TableCell* cell = cellForRowAtIndexPath(IndexPath{fr.section, fr.row});
    return cell != nullptr ? cell->shownTexts().join(QStringLiteral(", ")) : QString();
}

void TableView::triggerUtilityButton(IndexPath ip, int index) {
    auto* cell = dynamic_cast<SwipeableTableCell*>(cellForRowAtIndexPath(ip));
    if (cell != nullptr && cell->delegate() != nullptr)
        cell->delegate()->swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(cell, index);
}

void TableView::setCurrentRow(IndexPath ip) {
    const int flat = flatOf(ip);
    if (flat < 0 || ip.row < 0) {
        currentRow_ = IndexPath{};
        viewport()->update();
        return;
    }
    currentRow_ = ip;
    // The view's current index follows, so assistive tools see the focus move.
    setCurrentIndex(model_->index(flat, 0));
    scrollToRowAtIndexPath(ip);
    viewport()->update();
}

IndexPath TableView::stepRow(int step) const {
    const int count = flatCount();
    auto isRow = [this](int flat) {
        const FlatRow fr = flatToRow(flat);
        return !fr.footer && fr.row >= 0;
    };
    int flat = flatOf(currentRow_);
    if (flat < 0) {
        // No current row yet: the first row in view (or the first of all).
        const auto visible = indexPathsForVisibleRows();
        if (!visible.empty()) return visible.front();
        for (int f = 0; f < count; ++f)
            if (isRow(f)) return IndexPath{flatToRow(f).section, flatToRow(f).row};
        return {};
    }
    const int direction = step < 0 ? -1 : 1;
    int best = flat;
    for (int moved = 0, f = flat + direction; f >= 0 && f < count && moved < std::abs(step); f += direction) {
        if (!isRow(f)) continue;
        best = f;
        ++moved;
    }
    const FlatRow fr = flatToRow(best);
    return IndexPath{fr.section, fr.row};
}

bool TableView::showRowActions(IndexPath ip) {
    if (flatOf(ip) < 0 || ip.row < 0) return false;
    auto* cell = dynamic_cast<SwipeableTableCell*>(cellForRowAtIndexPath(ip));
    if (cell == nullptr || cell->rightUtilityButtons().empty()) return false;
    const std::vector<UtilityButton> buttons = cell->rightUtilityButtons();
    closeSwipeRow();
    auto* sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    sheet->setObjectName("rowActions");
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The sheet outlives nothing: a table gone before the choice drops it.
        QPointer<TableView> table(this);
        sheet->addAction(buttons[i].title, AlertActionStyle::Default, [table, ip, i] {
            if (table) table->triggerUtilityButton(ip, static_cast<int>(i));
        });
    }
    sheet->addAction(QString::fromStdString(LocalizedStrings::main().localizedString("Cancel")),
                     AlertActionStyle::Cancel);
    sheet->show(this);
    return true;
}

void TableView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) {
        event->ignore();
        return;
    }
    const int page = std::max(1, viewport()->height() / std::max(1, static_cast<int>(rowHeight_)) - 1);
    switch (event->key()) {
        case Qt::Key_Up:
            setCurrentRow(currentRow_.isValid() ? stepRow(-1) : stepRow(0));
            break;
        case Qt::Key_Down:
            setCurrentRow(currentRow_.isValid() ? stepRow(1) : stepRow(0));
            break;
        case Qt::Key_PageUp:
            setCurrentRow(stepRow(-page));
            break;
        case Qt::Key_PageDown:
            setCurrentRow(stepRow(page));
            break;
        case Qt::Key_Home:
            setCurrentRow(stepRow(-flatCount()));
            break;
        case Qt::Key_End:
            setCurrentRow(stepRow(flatCount()));
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!currentRow_.isValid()) {
                event->ignore();
                return;
            }
            closeSwipeRow();
            if (delegate_ != nullptr) delegate_->didSelectRowAtIndexPath(this, currentRow_);
            break;
        case Qt::Key_Delete:
        case Qt::Key_Menu:
            if (!currentRow_.isValid() || !showRowActions(currentRow_)) {
                event->ignore();
                return;
            }
            break;
        default:
            event->ignore();
            return;
    }
    event->accept();
}

void TableView::contextMenuEvent(QContextMenuEvent* event) {
    IndexPath ip = currentRow_;
    if (event->reason() != QContextMenuEvent::Keyboard) ip = indexPathForRowAtPoint(event->pos());
    if (ip.isValid() && showRowActions(ip)) {
        currentRow_ = ip;
        event->accept();
        return;
    }
    event->ignore();
}
