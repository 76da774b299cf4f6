/*
 * Shows a sectioned table in a QListView by flattening it: headers, rows and an optional footer
 * become rows of one flat model, whose places and heights are kept in sections_, heights_ and
 * rowsHeight_. The table model's signals run rebuildFlat, which replaces these three together;
 * flatToRow and flatOf translate between flat rows and index paths for hit tests, scrolling and
 * keys. Rows may be laid out in blocks, so code that jumps to a row calls fetchThrough before
 * flatOf. Taps, swipes and keys end in delegate calls, with currentRow_ as the keyboard's row and
 * openRow_ as the one slid open.
 */
#include "platform/ui/TableView.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cassert>

#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/TableFlatModel.h"
#include "platform/ui/TableIndexBar.h"
#include "platform/ui/TableSourceModel.h"
#include "platform/ui/TableRowPainter.h"
#include "platform/ui/TableScrollBarStyle.h"

namespace {

constexpr int kSwipeStart = 10;     // points of sideways travel before a drag is a swipe
constexpr int kSwipeOpen = 30;      // points to the left that open the row
// The least width of a swipe button; a title wider than 42 makes it grow, to the title's width
// plus 30.
constexpr int kMinButtonWidth = 72;
constexpr int kIndexWidth = 18;

}  // namespace


TableView::TableView(QWidget* parent) : QListView(parent) {
    setObjectName("tableView");
    // Made before anything asks for tableModel(), which falls back to this model whenever no
    // external one is set.
    sourceModel_ = new TableSourceModel(this);
    model_ = new TableFlatModel(this);
    connectModel(sourceModel_);
    painter_ = new TableRowPainter(this);
    setModel(model_);
    setItemDelegate(painter_);
    // Headers, rows and the footer differ in height, so the view must not take the first item's
    // size for all.
    setUniformItemSizes(false);
    setLayoutMode(QListView::SinglePass);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A widget does not own the style set on it, so the shared instance can serve every table.
    verticalScrollBar()->setStyle(TableScrollBarStyle::shared());
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    setMouseTracking(false);
    indexBar_ = new TableIndexBar(this);
    // The model maps a picked title to its section, since titles and sections need not match one
    // to one. value(i) gives an empty title when i is out of range.
    indexBar_->setPickHandler([this](int i) {
        scrollToSection(tableModel()->sectionForIndexTitle(indexTitles_.value(i), i));
    });
    indexBar_->hide();
    // Carries the field's initial colour into the palette and the viewport, which know nothing of
    // it until this call.
    setTableBackgroundColor(background_);
}

TableView::~TableView() = default;

// A negative height counts as 0, which means no footer. The footer is a flat row of its own, so
// the layout has to be built again and not just repainted.
void TableView::setTableFooterHeight(int height) {
    footerHeight_ = std::max(0, height);
    reloadData();
}

void TableView::setSeparatorColor(const QColor& color) {
    separatorColor_ = color;
    viewport()->update();
}

// An invalid colour makes the table clear: Base and Window turn transparent and the viewport stops
// filling itself. A table without tones of its own also takes its row background from this Base,
// through TableTones::fromPalette.
void TableView::setTableBackgroundColor(const QColor& color) {
    background_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Base, color.isValid() ? color : QColor(Qt::transparent));
    p.setColor(QPalette::Window, color.isValid() ? color : QColor(Qt::transparent));
    setPalette(p);
    viewport()->setAutoFillBackground(color.isValid() && color.alpha() > 0);
    viewport()->update();
}

void TableView::setTones(std::optional<TableTones> tones) {
    // Copied before the move below. Both copies must stay the same, because headers are coloured
    // from this one and rows from the painter's.
    tones_ = tones;
    painter_->setTones(std::move(tones));
    viewport()->update();
}

TableTones TableView::tones() const { return tones_ ? *tones_ : TableTones::fromPalette(palette()); }

void TableView::setAvatarColors(const QList<QColor>& colors) {
    painter_->setAvatarColors(colors);
    viewport()->update();
}

void TableView::setDisclosureImage(const QPixmap& image) {
    disclosure_ = image;
    viewport()->update();
}


void TableView::setRadioImages(const QPixmap& unchecked, const QPixmap& checked) {
    // Pictures given directly leave both names empty, so shown() has nothing to load over them.
    radio_ = {unchecked, checked, {}, {}};
    viewport()->update();
}

void TableView::setCheckImagesNamed(const std::string& unchecked, const std::string& checked) {
    // Only the names are stored; shown() loads the pictures when a row first needs one.
    check_ = {{}, {}, unchecked, checked};
    viewport()->update();
}

void TableView::setRadioImagesNamed(const std::string& unchecked, const std::string& checked) {
    radio_ = {{}, {}, unchecked, checked};
    viewport()->update();
}

// Loads both pictures on the first call after names were set, then clears the names, so later
// calls return the kept pixmaps without going to the image library.
const QPixmap& TableView::CheckImages::shown(bool on) {
    if (!uncheckedName.empty() || !checkedName.empty()) {
        unchecked = QPixmap::fromImage(ImageLibrary::imageNamed(uncheckedName));
        checked = QPixmap::fromImage(ImageLibrary::imageNamed(checkedName));
        uncheckedName.clear();
        checkedName.clear();
    }
    return on ? checked : unchecked;
}

void TableView::setSectionIndexColor(const QColor& color) {
    indexBar_->setColor(color);
}

// The last section's end is the count of all: firstFlat 10 with a header and 5 rows gives 16, and
// a footer makes it 17.
int TableView::flatCount() const {
    int n = sections_.empty() ? 0 : sections_.back().firstFlat + (sections_.back().header ? 1 : 0) +
                                        sections_.back().rows;
    return n + (footerHeight_ > 0 ? 1 : 0);
}

int TableView::flatRowHeight(int flatRow) const {
    if (flatRow < 0 || flatRow >= static_cast<int>(heights_.size())) return 0;
    // The footer's entry in heights_ is only the height asked for. The height shown depends on the
    // viewport, so it is worked out at each call.
    if (footerHeight_ > 0 && flatRow == static_cast<int>(heights_.size()) - 1) return footerShownHeight();
    return heights_[static_cast<size_t>(flatRow)];
}

// The footer shrinks to the room under the rows, so that it does not itself make the table scroll:
// rows of 300 in a viewport of 340 leave 40 for a footer of 60. When the rows already fill the
// viewport it has its full height.
int TableView::footerShownHeight() const {
    const int room = viewport()->height() - rowsHeight_;
    return room <= 0 ? footerHeight_ : std::min(footerHeight_, room);
}

// A header comes back as row -1 of its section, and the footer with only its flag set. With a
// header and 3 rows in section 0, section 1 starts at 4; flat 5 is then offset 1 in it, which
// under a header is row 0.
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
    // A section with neither header nor rows has the same firstFlat as the next one. upper_bound
    // passes all of these, so one step back lands on the section that really holds the row.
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
    // Row -1 names the header, which has a flat row only when the section shows one.
    if (ip.row == -1) return s.header ? s.firstFlat : -1;
    // The reverse of flatToRow: with firstFlat 4 and a header, row 0 is flat 5.
    return s.firstFlat + (s.header ? 1 : 0) + ip.row;
}

int TableView::numberOfSections() const { return tableModel()->sectionCount(); }

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return std::max(0, tableModel()->rowCountInSection(section));
}

TableModel* TableView::tableModel() const {
    return external_ != nullptr ? external_ : static_cast<TableModel*>(sourceModel_);
}

QAbstractItemModel* TableView::flatModel() const { return model_; }

// A reset measures everything again, while inserted rows keep the heights already known. `this` is
// the receiver of all three connections, which lets setTableModel drop them with one disconnect.
void TableView::connectModel(TableModel* model) {
    connect(model, &QAbstractItemModel::modelReset, this, [this] { rebuildFlat(false); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { rebuildFlat(true); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // Rows of one parent: a section's rows, or section items (their headers).
        TableModel* m = tableModel();
        // A range whose ends have different parents runs no step of the loop.
        for (int r = from.row(); r <= to.row() && from.parent() == to.parent(); ++r) {
            // An item without a parent is a section, so its change repaints the header, row -1.
            const IndexPath ip = from.parent().isValid() ? m->indexPathOf(m->index(r, 0, from.parent())) : IndexPath{r, -1};
            const int flat = flatOf(ip);
            if (flat >= 0) model_->changed(flat);
        }
    });
}

// Null returns the table to its data source's model. The model replaced is only disconnected here,
// not deleted.
void TableView::setTableModel(TableModel* model) {
    if (model == external_) return;
    // Must come before external_ changes, as tableModel() would then already name the new model.
    disconnect(tableModel(), nullptr, this, nullptr);
    external_ = model;
    // Connected before the reload, because the flat rows are built by the model's reset signal.
    connectModel(tableModel());
    reloadData();
}

// The open row's buttons were copied when it opened and may not fit the new rows, so it is closed
// first.
void TableView::reloadData() {
    closeSwipeRow();
    // Renewed before the rows are laid out, since rowWidth() leaves room for the index bar as soon
    // as there are titles.
    indexTitles_ = tableModel()->sectionIndexTitles();
    // The model's reset lays out the flat rows again (rebuildFlat).
    tableModel()->reload();
    if (currentRow_.isValid() && flatOf(currentRow_) < 0) currentRow_ = IndexPath{};
    placeIndexBar();
    placeEmptyLabel();
    viewport()->update();
    // Laid out now, not by the frame that paints the reload: a layout run
    // inside a paint asks for another whole repaint of the rows, so every
    // reload would cost the next frame too. A hidden table keeps it for
    // later (several reloads before it shows are laid out once).
    if (isVisible()) executeDelayedItemsLayout();
}

// The label is made at the first call, as a child of the viewport. It lets mouse events through to
// the table under it and shows its text as plain, so markup appears literally.
void TableView::setEmptyText(const QString& text) {
    if (emptyLabel_ == nullptr) {
        emptyLabel_ = new QLabel(viewport());
        emptyLabel_->setObjectName("tableEmptyText");
        emptyLabel_->setTextFormat(Qt::PlainText);
        emptyLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        emptyLabel_->setWordWrap(true);
        emptyLabel_->setForegroundRole(QPalette::Text);
        emptyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    emptyLabel_->setText(text);
    placeEmptyLabel();
}

void TableView::placeEmptyLabel() {
    if (emptyLabel_ == nullptr) return;
    bool empty = true;
    // Headers and a footer do not count: a table of sections without rows is still empty.
    for (const Section& sec : sections_) empty = empty && sec.rows == 0;
    const bool shown = empty && !emptyLabel_->text().isEmpty();
    // The text is laid out for its height only when it shows: a list with
    // rows (every search with hits) reloads without shaping it.
    if (shown) {
        const int margin = 16;
        const int w = std::max(0, viewport()->width() - 2 * margin);
        // A viewport 320 wide gives a label 288 wide, and the label is at least 24 high.
        emptyLabel_->setGeometry(margin, margin, w, std::max(emptyLabel_->heightForWidth(w), 24));
    }
    emptyLabel_->setVisible(shown);
}

// Builds the new layout beside the old one and exchanges them at the end. With `appended` the
// sections and heights already known are reused; otherwise the delegate is asked about everything
// again.
void TableView::rebuildFlat(bool appended) {
    // Where the current row stood among the rows as they were laid out.
    int oldFlat = -1;
    if (currentRow_.section >= 0 && currentRow_.section < static_cast<int>(sections_.size()) && currentRow_.row >= 0) {
        const Section& old = sections_[static_cast<size_t>(currentRow_.section)];
        // sections_ is still the old layout here. A current row past its section's end counts as
        // the last one: in a section at 4 with a header and 3 rows, row 5 is taken as row 2, flat
        // 7.
        oldFlat = old.firstFlat + (old.header ? 1 : 0) + std::min(currentRow_.row, std::max(0, old.rows - 1));
    }
    TableModel* m = tableModel();
    std::vector<Section> sections;
    std::vector<int> heights;
    const int count = m->shownSections();
    sections.reserve(static_cast<size_t>(count));
    // Rows are only ever added after the last flat row: the heights known
    // already are kept, and only the new rows' are asked for.
    const size_t known = appended ? heights_.size() - (footerHeight_ > 0 && !heights_.empty() ? 1 : 0) : 0;
    // The footer's height stands last and is left out, to be added again after the new rows: 12
    // heights with a footer keep 11.
    if (appended) heights.assign(heights_.begin(), heights_.begin() + static_cast<std::ptrdiff_t>(known));
    int flat = 0;
    for (int s = 0; s < count; ++s) {
        Section sec;
        sec.firstFlat = flat;
        sec.rows = m->shownRowsInSection(s);
        const bool knownSection = appended && static_cast<size_t>(s) < sections_.size();
        if (knownSection) {
            // Whether the section has a header was settled when it was first laid out, and its
            // height is among those kept, so the delegate is not asked again.
            sec.header = sections_[static_cast<size_t>(s)].header;
        } else {
            double hh = delegate_ != nullptr ? delegate_->heightForHeaderInSection(this, s) : -1;
            // A negative answer, or no delegate, means the table's default height. Zero is a real
            // answer and means no header.
            if (hh < 0) hh = headerHeight_;
            sec.header = hh > 0;
            if (sec.header) heights.push_back(static_cast<int>(std::ceil(hh)));
        }
        // A known section adds only the rows past its old count. Their heights go to the end of
        // the list, which is the right place only while the section that grows is the last one
        // laid out.
        const int firstNew = knownSection ? sections_[static_cast<size_t>(s)].rows : 0;
        for (int r = firstNew; r < sec.rows; ++r) {
            double h = delegate_ != nullptr ? delegate_->heightForRowAtIndexPath(this, IndexPath{s, r}) : -1;
            if (h < 0) h = rowHeight_;
            // Fractions round up, 43.2 to 44, and unlike a header a row of height 0 still gets 1,
            // so it keeps a place in the list.
            heights.push_back(std::max(1, static_cast<int>(std::ceil(h))));
        }
        flat += (sec.header ? 1 : 0) + sec.rows;
        sections.push_back(sec);
    }
    // Counted before the footer is added, so that the appended range covers new rows only: 11
    // known and 15 now gives 11 to 14.
    const int rows = static_cast<int>(heights.size());
    int rowsHeight = 0;
    for (int h : heights) rowsHeight += h;
    if (footerHeight_ > 0) heights.push_back(footerHeight_);
    // The three members change only together and only in here. The flat model takes this as a
    // callback, as Qt wants a model's row count to change between its begin and end calls.
    auto swap = [&] {
        sections_ = std::move(sections);
        heights_ = std::move(heights);
        rowsHeight_ = rowsHeight;
    };
    // An append that brought no new flat row, such as a section with neither header nor rows, has
    // no range to insert and goes through a reset.
    if (appended && rows > static_cast<int>(known))
        model_->append(static_cast<int>(known), rows - 1, swap);
    else
        model_->reset(swap);
    assert(static_cast<int>(heights_.size()) == flatCount());
    // Runs after the exchange because it looks the current row up in the new layout.
    keepCurrentRow(oldFlat);
}

// Leaves the current row alone if it still exists. Otherwise it is cleared, and a table holding
// the keyboard moves to the nearest row at or above the old place, so the keys go on from there.
void TableView::keepCurrentRow(int oldFlat) {
    const int flat = flatOf(currentRow_);
    if (flat >= 0 && currentRow_.row >= 0) return;
    currentRow_ = IndexPath{};
    if (!hasFocus() || oldFlat < 0) return;
    // The old place may lie past the new end, so the walk starts at the last flat row at most;
    // headers and the footer are passed over.
    for (int f = std::min(oldFlat, flatCount() - 1); f >= 0; --f) {
        const FlatRow fr = flatToRow(f);
        if (!fr.footer && fr.row >= 0) {
            setCurrentRow(IndexPath{fr.section, fr.row});
            return;
        }
    }
    // Nothing is left at or above the old place, so the choice falls to the same row a first key
    // press would take.
    setCurrentRow(stepRow(0));
}

// Asks the model to show its rows down to the given one, so that flatOf can find it. Rows the
// model then inserts reach the layout through rebuildFlat(true).
void TableView::fetchThrough(IndexPath ip) {
    TableModel* m = tableModel();
    // A block past the row as well, so that the row can scroll to the top.
    const int position = m->rowPosition(ip);
    if (position >= 0) {
        // Position 30 with a page of 50 asks for the rows through 80.
        m->fetchThrough(position + m->pageSize());
    } else if (ip.row == -1 && ip.section >= 0 && ip.section < m->sectionCount()) {
        // A section's header: through the section's first row (or all rows for an empty one).
        const int first = m->rowPosition(IndexPath{ip.section, 0});
        m->fetchThrough(first >= 0 ? first + m->pageSize() : m->totalRows() - 1);
    }
}

// The index bar covers the viewport's right edge, so rows stop short of it: 320 wide becomes 302
// while there are titles.
int TableView::rowWidth() const {
    return std::max(1, viewport()->width() - (indexTitles_.isEmpty() ? 0 : kIndexWidth));
}

size_t TableView::rowPaintCount() const { return painter_->paintedRows(); }

void TableView::resetRowPaintCount() { painter_->resetPaintedRows(); }

TableRow TableView::rowAt(IndexPath ip) const {
    if (!ip.isValid()) return {};
    return tableModel()->rowAt(ip);
}

QStringList TableView::rowTexts(IndexPath ip) {
    return rowAt(ip).shownTexts();
}

QRect TableView::checkRect(const TableRow& row, const QRect& rect) const {
    return TableRowPainter::checkRect(row.checkable, static_cast<int>(row.style), rect);
}

// The table keeps no check state. The delegate is told the state wanted, the opposite of the one
// shown, and the repaint reads the row again. False means there was nothing to toggle, which lets
// the Space key pass on.
bool TableView::toggleCheck(IndexPath ip) {
    const TableRow row = rowAt(ip);
    if (!row.checkable || !row.enabled) return false;
    if (delegate_ != nullptr) delegate_->didToggleCheckForRowAtIndexPath(this, ip, !row.checked);
    viewport()->update();
    return true;
}

QRect TableView::trailingRect(const TableRow& row, const QRect& rect) const {
    return TableRowPainter::trailingRect(!row.trailingIcon.isNull(), row.accessory, rect);
}

QRect TableView::rectForRowPart(IndexPath ip, const QString& name) {
    const QRect rowRect = rectForRowAtIndexPath(ip);
    if (rowRect.isEmpty()) return {};
    const TableRow row = rowAt(ip);
    // The row's own trailing name is compared first, so it wins over the fixed part names below.
    // On an Action row it stands for the action's rectangle.
    if (!row.trailingName.isEmpty() && name == row.trailingName)
        return row.style == TableRowStyle::Action ? TableRowPainter::actionRect(rowRect) : trailingRect(row, rowRect);
    if (row.style == TableRowStyle::Avatar && name == QLatin1String("iconButton")) return TableRowPainter::avatarRect(rowRect);
    if (name == QLatin1String(kCheckBoxPart)) return checkRect(row, rowRect);
    return {};
}

// The rectangles are in viewport coordinates, packed against the row's right end, and used both
// for painting and for hit tests. Widths 72 and 90 in a row 320 wide start at 158 and 230.
std::vector<QRect> TableView::utilityButtonRects() const {
    std::vector<QRect> out;
    if (!openRow_.isValid()) return out;
    const QRect row = rectForRowAtIndexPath(openRow_);
    if (row.isEmpty()) return out;
    QFontMetrics fm(font());
    // QRect's right() is the last column inside, so the edge itself is one further.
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

TableHeaderLook TableView::headerLook(int section) const {
    const TableTones t = tones();
    TableHeaderLook look{t.headerBackground, t.headerText};
    // The delegate may change the look in place. It takes a table it can modify, hence the cast in
    // this const method.
    if (delegate_ != nullptr) delegate_->willDisplayHeaderView(const_cast<TableView*>(this), look, section);
    return look;
}

// Answers the roles that depend on the table itself, its pictures, colours, open row and focus,
// and passes the others to the table model.
QVariant TableView::rowData(IndexPath ip, const QModelIndex& index, int role) const {
    TableModel* m = tableModel();
    switch (role) {
        case AccessoryImageRole:
            return disclosure_.isNull() ? QVariant() : QVariant(disclosure_);
        case CheckImageRole: {
            const QVariant state = m->data(index, Qt::CheckStateRole);
            // No check state means the row has no check box, so no picture is looked up.
            if (!state.isValid()) return {};
            const bool checked = state.toInt() == Qt::Checked;
            const QPixmap& image = (m->data(index, RadioRole).toBool() ? radio_ : check_).shown(checked);
            return image.isNull() ? QVariant() : QVariant(image);
        }
        case SeparatorColorRole:
            return separatorColor_;
        case SwipeButtonsRole: {
            if (ip != openRow_) return {};
            QVariantList buttons;
            const QRect row = rectForRowAtIndexPath(ip);
            const auto rects = utilityButtonRects();
            // The rectangles are moved to be relative to the row's corner, so they hold wherever
            // the row is painted. The tone travels as an int inside the variant list.
            for (size_t i = 0; i < rects.size() && i < openButtons_.size(); ++i)
                buttons << QVariant(QVariantList{rects[i].translated(-row.topLeft()), openButtons_[i].title,
                                                 static_cast<int>(openButtons_[i].tone)});
            return buttons;
        }
        case FocusFrameRole:
            return ip == currentRow_ && hasFocus();
        default:
            return m->data(index, role);
    }
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    const QRect view = viewport()->rect();
    // Starts at the item under the viewport's top edge, so a long table is not walked from its
    // beginning; with nothing there the walk starts at 0.
    QModelIndex first = indexAt(QPoint(1, 0));
    int flat = first.isValid() ? first.row() : 0;
    for (; flat < flatCount(); ++flat) {
        const QRect r = visualRect(model_->index(flat, 0));
        // Flat rows run downwards, so the first one below the viewport ends the search.
        if (r.top() > view.bottom()) break;
        if (!r.intersects(view)) continue;
        const FlatRow fr = flatToRow(flat);
        if (!fr.footer && fr.row >= 0) out.push_back(IndexPath{fr.section, fr.row});
    }
    return out;
}

// Empty for headers and for rows not laid out. Left edge and width are the table's own and not the
// item's, which keeps the index bar's strip out of the row.
QRect TableView::rectForRowAtIndexPath(IndexPath ip) const {
    const int flat = flatOf(ip);
    if (flat < 0 || ip.row < 0) return {};
    QRect r = visualRect(model_->index(flat, 0));
    return QRect(0, r.top(), rowWidth(), r.height());
}

QRect TableView::rectForHeaderInSection(int section) const {
    const int flat = flatOf(IndexPath{section, -1});
    if (flat < 0) return {};
    QRect r = visualRect(model_->index(flat, 0));
    return QRect(0, r.top(), viewport()->width(), r.height());
}

// Only the height of the point matters: x is fixed at 1, so a point beside the row's content still
// finds the row. Headers, the footer and the space below give an invalid path.
IndexPath TableView::indexPathForRowAtPoint(const QPoint& p) const {
    const QModelIndex index = indexAt(QPoint(1, p.y()));
    if (!index.isValid()) return {};
    const FlatRow fr = flatToRow(index.row());
    if (fr.footer || fr.row < 0) return {};
    return IndexPath{fr.section, fr.row};
}

// The fetch comes first, because a row not yet laid out has no flat index to scroll to.
void TableView::scrollToRowAtIndexPath(IndexPath ip, bool atTop) {
    fetchThrough(ip);
    const int flat = flatOf(ip);
    if (flat < 0) return;
    scrollTo(model_->index(flat, 0), atTop ? QAbstractItemView::PositionAtTop : QAbstractItemView::EnsureVisible);
}

void TableView::scrollToSection(int section) {
    if (section < 0 || section >= numberOfSections()) return;
    fetchThrough(IndexPath{section, -1});
    if (section >= static_cast<int>(sections_.size())) return;
    const Section& s = sections_[static_cast<size_t>(section)];
    // Such a section has no flat row of its own; its firstFlat belongs to the next section, if
    // there is one.
    if (!s.header && s.rows == 0) return;
    scrollTo(model_->index(s.firstFlat, 0), QAbstractItemView::PositionAtTop);
}

QString TableView::headerTitle(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    return tableModel()->sectionTitle(section);
}

std::vector<UtilityButton> TableView::rowActions(IndexPath ip) {
    return rowAt(ip).actions;
}

bool TableView::openSwipeRow(IndexPath ip) {
    fetchThrough(ip);
    if (flatOf(ip) < 0 || ip.row < 0) return false;
    // Read before anything is closed: a row without actions returns here and leaves another open
    // row as it was.
    std::vector<UtilityButton> buttons = rowActions(ip);
    if (buttons.empty()) return false;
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

// Offers the tap to the parts of the row in turn, and the first that contains it takes it: check
// box, trailing part, then the row as a whole.
void TableView::handleTap(const QPoint& pos) {
    // While a row is open a tap does nothing but trigger one of its buttons or close it, so it
    // cannot select a row by accident. Triggering a button does not close the row here.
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
    const TableRow row = rowAt(ip);
    // A tap on the check box ends here even if toggleCheck refuses it, so a disabled box does not
    // select its row.
    if (checkRect(row, rowRect).contains(pos)) {
        toggleCheck(ip);
        return;
    }
    if (trailingRect(row, rowRect).contains(pos)) {
        if (delegate_ != nullptr) delegate_->accessoryButtonTappedForRowWithIndexPath(this, ip);
        viewport()->update();
        return;
    }
    if (row.enabled && delegate_ != nullptr) delegate_->didSelectRowAtIndexPath(this, ip);
}

// The base class is not called, so QListView starts no selection or drag of its own; the release
// decides what the press meant.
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
    // Needs more than 10 sideways and more sideways than up or down: 12 across and 15 down is no
    // swipe yet. Once set it holds until the release.
    if (!swiping_ && std::abs(d.x()) > kSwipeStart && std::abs(d.x()) > std::abs(d.y())) swiping_ = true;
    event->accept();
}

void TableView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    const QPoint pos = event->position().toPoint();
    const int dx = pos.x() - pressPos_.x();
    // The distance is tested again because a quick drag may bring no move event that set swiping_.
    // Past this test a drag is no longer a tap, even if it is too short to open a row.
    if (swiping_ || std::abs(dx) > kSwipeStart) {
        swiping_ = false;
        // The row is the one pressed, not the one under the pointer at the release.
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

// Qt sends the second press of a double click as this event, so pressed_ stays false and the
// release after it is ignored: a double click makes one tap.
void TableView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void TableView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A taller or shorter viewport may change the footer's room.
    if (footerHeight_ > 0 && event->size().height() != event->oldSize().height()) scheduleDelayedItemsLayout();
    // Both are placed by hand from the viewport's size, so each resize has to place them again.
    placeIndexBar();    placeEmptyLabel();
}

void TableView::paintEvent(QPaintEvent* event) {
    // Each paint describes its rows afresh: a screen may change what a row
    // shows and only ask for a repaint.
    tableModel()->forgetCachedRow();
    QListView::paintEvent(event);
    if (showsListFocusFrame()) {
        // The list holds the keyboard with no current row yet (the first
        // arrow picks one): a frame around it in the current row's colour,
        // inside a line of the list's ground, which keeps it apart from a bar
        // of the same colour next to the list.
        QPainter p(viewport());
        p.setBrush(Qt::NoBrush);
        const QRect r = viewport()->rect();
        // The first line, i = 0, is the outermost and has the ground's colour; the lines inside
        // it, as many as kRingWidth, form the visible frame.
        for (int i = 0; i <= FocusOutline::kRingWidth; ++i) {
            p.setPen(QPen(i == 0 ? groundColor() : palette().color(QPalette::Link), 1));
            // A pen one wide draws a rectangle one larger than its width and height, so the right
            // and bottom edges come in by one more.
            p.drawRect(r.adjusted(i, i, -i - 1, -i - 1));
        }
    }
}

QColor TableView::groundColor() const {
    if (background_.isValid() && background_.alpha() == 255) return background_;
    // A clear list shows the ground of the first opaque widget behind it.
    for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        const QColor c = w->palette().color(w->backgroundRole());
        if (c.alpha() == 255) return c;
    }
    return palette().color(QPalette::Window);
}

bool TableView::showsListFocusFrame() const { return hasFocus() && !currentRow_.isValid(); }

void TableView::scrollContentsBy(int dx, int dy) {
    // A scroll while the button is held leaves the row open.
    if (dy != 0 && openRow_.isValid() && !pressed_) closeSwipeRow();
    QListView::scrollContentsBy(dx, dy);
    // The list's focus frame stays where it is: scrolled pixels would carry it along.
    if (showsListFocusFrame()) viewport()->update();
    placeRowWidgets();
}

void TableView::updateGeometries() {
    QListView::updateGeometries();
    // Row heights may have changed without any scrolling, so the widgets are moved to their rows
    // here as well.
    placeRowWidgets();
}

// The widget becomes the viewport's child and the one it replaces is deleted; null just removes
// it. Widgets are kept by index path, so after rows change a widget stays with the place and not
// with the row's content.
void TableView::setRowWidget(IndexPath ip, QWidget* widget, const QMargins& margins) {
    auto it = std::find_if(rowWidgets_.begin(), rowWidgets_.end(), [ip](const RowWidget& r) { return r.indexPath == ip; });
    if (it != rowWidgets_.end()) {
        // Passing the same widget again only changes its margins, so it must not be deleted.
        if (it->widget != widget) delete it->widget.data();
        rowWidgets_.erase(it);
    }
    if (widget == nullptr) return;
    widget->setParent(viewport());
    rowWidgets_.push_back(RowWidget{ip, widget, margins});
    placeRowWidgets();
}

QWidget* TableView::rowWidget(IndexPath ip) const {
    for (const RowWidget& r : rowWidgets_)
        if (r.indexPath == ip) return r.widget.data();
    return nullptr;
}

void TableView::placeRowWidgets() {
    for (const RowWidget& r : rowWidgets_) {
        // A widget deleted elsewhere leaves an entry with a null pointer behind.
        if (r.widget.isNull()) continue;
        const QRect row = rectForRowAtIndexPath(r.indexPath);
        // A row that is not laid out has no rectangle; its widget is hidden and comes back once
        // the row has one.
        if (row.isEmpty()) {
            r.widget->hide();
            continue;
        }
        r.widget->setGeometry(row.marginsRemoved(r.margins));
        r.widget->show();
    }
}

QWidget* TableView::sectionIndexBar() const { return indexBar_; }

QRect TableView::sectionIndexTitleRect(int i) const { return indexBar_->titleRect(i); }

void TableView::placeIndexBar() {
    indexBar_->setTitles(indexTitles_);
    if (indexTitles_.isEmpty()) {
        indexBar_->hide();
        return;
    }
    const QRect v = viewport()->geometry();
    // The bar is the table's child and not the viewport's, so it is placed by the viewport's
    // geometry in the table. A viewport of 320 at 0 puts it at 302, where rowWidth() ends the
    // rows.
    indexBar_->setGeometry(v.right() - kIndexWidth + 1, v.top(), kIndexWidth, v.height());
    indexBar_->show();
    indexBar_->raise();
    indexBar_->update();
}

void TableView::triggerUtilityButton(IndexPath ip, int index) {
    if (delegate_ != nullptr) delegate_->didTriggerRowAction(this, ip, index);
}

// A path that is no row, even after fetching, clears the current row; stepRow gives such a path
// for a table without rows.
void TableView::setCurrentRow(IndexPath ip) {
    fetchThrough(ip);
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

void TableView::focusFirstRow() {
    // Cleared first, because stepRow(0) gives the current row back if there is one.
    currentRow_ = IndexPath{};
    setFocus(Qt::OtherFocusReason);
    // If gaining the focus has already chosen a checked row, stepRow(0) returns that one and it
    // stays.
    setCurrentRow(stepRow(0));
}

void TableView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    const bool byTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    // A current row from before is kept. Without one a checked choice is taken however the focus
    // came, but the first row only for Tab; after a click none is set and the frame goes around
    // the list.
    if (!currentRow_.isValid()) {
        if (const IndexPath chosen = checkedChoice(); chosen.isValid())
            setCurrentRow(chosen);
        else if (byTab)
            setCurrentRow(stepRow(0));
    }
    viewport()->update();
}

IndexPath TableView::checkedChoice() const {
    auto isChoice = [this](IndexPath ip) {
        const TableRow row = rowAt(ip);
        return row.radio && row.checked;
    };
    bool choices = false;
    // Rows in view are tried first, since each rowAt asks the model for a whole row.
    for (const IndexPath& ip : indexPathsForVisibleRows()) {
        const TableRow row = rowAt(ip);
        if (!row.radio) continue;
        if (row.checked) return ip;
        choices = true;
    }
    // The checked choice out of view, in a list of choices only.
    const int count = flatCount();
    // Without a radio row in view the table is not taken for a list of choices. The limit bounds
    // how many rows one focus change may ask for.
    if (!choices || count > kChoiceRowsSearched) return {};
    for (int f = 0; f < count; ++f) {
        const FlatRow fr = flatToRow(f);
        if (fr.footer || fr.row < 0) continue;
        const IndexPath ip{fr.section, fr.row};
        if (isChoice(ip)) return ip;
    }
    return {};
}

void TableView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

// Moves by rows, passing over headers and the footer, and stops at the last row it can reach. With
// rows at 1 and 2, a header at 3 and a row at 4, one step from 2 gives 4.
IndexPath TableView::stepRow(int step) const {
    const int count = flatCount();
    auto isRow = [this](int flat) {
        const FlatRow fr = flatToRow(flat);
        return !fr.footer && fr.row >= 0;
    };
    int flat = flatOf(currentRow_);
    if (flat < 0 && std::abs(step) >= count && count > 0) {
        // No current row yet and a jump over the whole list (Home, End): walk
        // from just outside the list's far end, so it lands on its first or
        // last row wherever the list is scrolled.
        flat = step < 0 ? count : -1;
    } else if (flat < 0) {
        // No current row yet: the checked choice of a list of choices, else
        // the first row in view (or the first of all).
        if (const IndexPath chosen = checkedChoice(); chosen.isValid()) return chosen;
        const auto visible = indexPathsForVisibleRows();
        if (!visible.empty()) return visible.front();
        for (int f = 0; f < count; ++f)
            if (isRow(f)) return IndexPath{flatToRow(f).section, flatToRow(f).row};
        return {};
    }
    const int direction = step < 0 ? -1 : 1;
    // Stays at the start when no row lies further on, so a step past the end keeps the current
    // row.
    int best = flat;
    for (int moved = 0, f = flat + direction; f >= 0 && f < count && moved < std::abs(step); f += direction) {
        if (!isRow(f)) continue;
        best = f;
        ++moved;
    }
    if (best < 0 || best >= count) return {};  // a list of headers only
    const FlatRow fr = flatToRow(best);
    return IndexPath{fr.section, fr.row};
}

bool TableView::showRowActions(IndexPath ip) {
    if (flatOf(ip) < 0 || ip.row < 0) return false;
    const std::vector<UtilityButton> buttons = rowActions(ip);
    if (buttons.empty()) return false;
    closeSwipeRow();
    auto* sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    sheet->setObjectName("rowActions");
    // The sheet outlives nothing: a table gone before the choice drops it.
    const MainQueueContext table(this);
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The index is the action's place in the row's list, the same number a tapped swipe button
        // passes to the delegate.
        sheet->addAction(buttons[i].title, AlertActionStyle::Default, [this, table, ip, i] {
            if (table.alive()) triggerUtilityButton(ip, static_cast<int>(i));
        });
    }
    sheet->addAction(QString::fromStdString(LocalizedStrings::main().localizedString("Cancel")),
                     AlertActionStyle::Cancel);
    sheet->show(this);
    return true;
}

void TableView::keyPressEvent(QKeyEvent* event) {
    // Qt marks keypad keys with a modifier of their own; without removing it the keypad's arrows
    // and Enter would be refused below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) {
        event->ignore();
        return;
    }
    // One row less than fits, so a row stays in view as a guide: 440 high with rows of 44 moves by
    // 9. It counts in the default height, so with heights from the delegate it is an estimate.
    const int page = std::max(1, viewport()->height() / std::max(1, static_cast<int>(rowHeight_)) - 1);
    switch (event->key()) {
        case Qt::Key_Up:
            // With no current row the first arrow picks a row and does not step from it.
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
            // A step as long as the whole list passes every row, so it ends on the first one.
            setCurrentRow(stepRow(-flatCount()));
            break;
        case Qt::Key_End:
            // flatCount() knows only the rows laid out, so all of them are fetched before it is
            // read; otherwise End would stop at the last row fetched so far.
            tableModel()->fetchThrough(tableModel()->totalRows() - 1);
            setCurrentRow(stepRow(flatCount()));
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!currentRow_.isValid()) {
                event->ignore();
                return;
            }
            closeSwipeRow();
            // A disabled row does nothing, as it does under a click.
            if (const TableRow row = rowAt(currentRow_); !row.enabled) break;
            if (delegate_ != nullptr) delegate_->didSelectRowAtIndexPath(this, currentRow_);
            break;
        case Qt::Key_Space:
            // A row with nothing to toggle leaves the key unaccepted, so it can go on to the
            // parent widget.
            if (!currentRow_.isValid() || !toggleCheck(currentRow_)) {
                event->ignore();
                return;
            }
            break;
        // Delete removes nothing itself; like Menu it opens the sheet of the row's actions.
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
    // From the keyboard the menu belongs to the current row, from the mouse to the row under the
    // pointer.
    if (event->reason() != QContextMenuEvent::Keyboard) ip = indexPathForRowAtPoint(event->pos());
    if (ip.isValid() && showRowActions(ip)) {
        // Set directly and not through setCurrentRow, so the list does not scroll and the view's
        // current index stays.
        currentRow_ = ip;
        event->accept();
        return;
    }
    event->ignore();
}
