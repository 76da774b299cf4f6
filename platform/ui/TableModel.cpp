/*
 * Presents the sections and rows a subclass describes as a two-level item tree, showing the rows
 * in blocks when a page size is set. reload() asks the subclass for its counts through recount(),
 * which keeps them as flat row positions; until then the model is empty. index(), rowCount() and
 * the fetching methods work from those positions and from fetched_, the end of the shown rows.
 * fetchTo() moves that end forward and announces what it uncovers. data() and flags() read rows
 * through a cache of one.
 */
#include "platform/ui/TableModel.h"

#include <QPoint>
#include <algorithm>

namespace {
// A section item's internal id; a row's is its section + 1.
constexpr quintptr kSectionId = 0;

// Packs each span as a point, x the start and y the length, since a variant list has no pair of
// its own: a mark of 5 characters from position 3 travels as QPoint(3, 5). marksOf() in the row
// painter unpacks it, so the two must change together.
QVariant marksValue(const TableTextMarks& marks) {
    QVariantList out;
    for (const auto& [start, length] : marks) out << QPoint(start, length);
    return out;
}

}  // namespace

QStringList TableRow::shownTexts() const {
    QStringList out;
    // Initials count as shown only without a picture, which takes their place in the avatar.
    if (!initials.isEmpty() && avatar.isNull()) out << initials;
    if (!title.isEmpty()) out << title;
    if (!detail.isEmpty()) out << detail;
    for (const TableSheetColumn& c : columns) {
        // A column with a picture is read by the picture's name, even when it also has a text; an
        // unnamed picture adds nothing.
        const QString& shown = c.picture.isNull() ? c.text : c.pictureName;
        if (!shown.isEmpty()) out << shown;
    }
    return out;
}

// Lays all rows end to end and notes where each section starts. Sections of 3, 0 and 4 rows give
// starts 0, 3, 3 and a total of 7; with a page size of 5, fetched_ is 5 and complete_ is false.
// Negative counts are taken as 0, so the starts never decrease, which the binary search in
// shownSections() relies on.
void TableModel::recount() {
    const int sections = std::max(0, sectionCount());
    starts_.assign(static_cast<size_t>(sections), 0);
    int total = 0;
    for (int s = 0; s < sections; ++s) {
        starts_[static_cast<size_t>(s)] = total;
        total += std::max(0, rowCountInSection(s));
    }
    total_ = total;
    fetched_ = pageSize_ > 0 ? std::min(total_, pageSize_) : total_;
    complete_ = fetched_ >= total_;
}

const TableRow& TableModel::cachedRow(IndexPath ip) const {
    // A forgotten cache holds an invalid path, so an invalid `ip` would match it and get the old
    // row; the second test makes such a path go to rowAt() instead. The reference returned is
    // overwritten when another row is asked for.
    if (ip != cachedPath_ || !ip.isValid()) {
        cachedRow_ = rowAt(ip);
        cachedPath_ = ip;
    }
    return cachedRow_;
}

void TableModel::reload() {
    forgetCachedRow();
    willReload();
    // Forgotten a second time because willReload() can itself read a row through cachedRow() and
    // leave it kept from before the change.
    forgetCachedRow();
    // While this is set, fetchThrough() and fetchMore() do nothing, so a listener cannot start an
    // insertion in the middle of the reset.
    announcing_ = true;
    beginResetModel();
    recount();
    // Listeners to a change (views, Qt's model tester) may ask for more rows
    // while it is being announced: they get them on their next request.
    endResetModel();
    announcing_ = false;
}

void TableModel::rowChanged(IndexPath ip) {
    forgetCachedRow();
    // A row of -1 stands for the section's header. An index not shown yet comes back invalid and
    // is not announced, as no view holds it.
    const QModelIndex changed = ip.row == -1 ? index(ip.section, 0) : indexOf(ip);
    if (changed.isValid()) emit dataChanged(changed, changed);
}

int TableModel::shownSections() const {
    // Once all is fetched, empty sections at the end count too. With 3 rows then none, starts are
    // 0 and 3 and the total 3: the search below would find one section, and this line answers two.
    if (complete_) return static_cast<int>(starts_.size());
    // Sections that start before the fetched end.
    return static_cast<int>(std::lower_bound(starts_.begin(), starts_.end(), fetched_) - starts_.begin());
}

int TableModel::shownRowsInSection(int section) const {
    if (section < 0 || section >= static_cast<int>(starts_.size())) return 0;
    const int start = starts_[static_cast<size_t>(section)];
    const int end = section + 1 < static_cast<int>(starts_.size()) ? starts_[static_cast<size_t>(section) + 1] : total_;
    // Clips the section to the fetched end: one that spans positions 3 to 7 shows 2 rows when 5
    // are fetched, and one that starts past that end shows 0 rather than a negative count.
    return std::max(0, std::min(end, fetched_) - start);
}

// Answers for rows not fetched yet as well, so the result can be handed to fetchThrough(). With
// starts 0, 3, 3 and a total of 7, row 1 of section 2 is at 4, while row 0 of the empty section 1
// gives -1.
int TableModel::rowPosition(IndexPath ip) const {
    if (ip.section < 0 || ip.section >= static_cast<int>(starts_.size()) || ip.row < 0) return -1;
    const int start = starts_[static_cast<size_t>(ip.section)];
    const int end = ip.section + 1 < static_cast<int>(starts_.size()) ? starts_[static_cast<size_t>(ip.section) + 1]
                                                                       : total_;
    return start + ip.row < end ? start + ip.row : -1;
}

void TableModel::fetchThrough(int position) {
    if (position < fetched_ || announcing_) return;
    // A position is counted from 0, so showing it takes one row more than its number. The fetch
    // goes straight there in one step, not rounded up to a full block.
    fetchTo(std::min(total_, position + 1));
}

bool TableModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && fetched_ < total_ && !announcing_;
}

void TableModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || fetched_ >= total_ || announcing_) return;
    // The page size can be set to 0 after the rows were counted; at least one row is then still
    // added, so a view that keeps fetching gets to the end.
    fetchTo(std::min(total_, fetched_ + std::max(1, pageSize_)));
}

// Rows are added in order: first to the last shown section, then whole
// sections (with their fetched rows) after it.
void TableModel::fetchTo(int rows) {
    if (rows <= fetched_) return;
    const int sections = static_cast<int>(starts_.size());
    const int lastShown = shownSections() - 1;
    if (lastShown >= 0) {
        const int end = lastShown + 1 < sections ? starts_[static_cast<size_t>(lastShown) + 1] : total_;
        const int upTo = std::min(end, rows);
        const int had = shownRowsInSection(lastShown);
        if (upTo > fetched_) {
            announcing_ = true;
            // New rows go after the `had` already shown. With sections of 3 and 4 rows and 2
            // fetched, fetchTo(4) first announces row 2 of section 0 here, then section 1 with its
            // first row below.
            beginInsertRows(index(lastShown, 0), had, had + (upTo - fetched_) - 1);
            fetched_ = upTo;
            endInsertRows();
            announcing_ = false;
        }
    }
    // Stops when the last shown section took all the rows asked for, except at the very end of the
    // table: empty sections after the last row still have to be announced.
    if (rows <= fetched_ && rows < total_) return;
    const int before = shownSections();
    const int oldFetched = fetched_;
    // The new values are set for a moment just to count the sections they would show, then put
    // back, because a view called from beginInsertRows() must still see the old counts.
    fetched_ = rows;
    complete_ = rows >= total_;
    const int after = shownSections();
    if (after > before) {
        fetched_ = oldFetched;
        complete_ = false;
        announcing_ = true;
        // The sections arrive with their fetched rows already in place, so those rows need no
        // insertion of their own.
        beginInsertRows(QModelIndex(), before, after - 1);
        fetched_ = rows;
        complete_ = rows >= total_;
        endInsertRows();
        announcing_ = false;
    }
}

QModelIndex TableModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row < shownSections() ? createIndex(row, 0, kSectionId) : QModelIndex();
    if (parent.internalId() != kSectionId || parent.column() != 0) return {};
    if (row >= shownRowsInSection(parent.row())) return {};
    // The internal id carries the section, one up so that it never equals kSectionId: a row of
    // section 2 has id 3, and parent() takes the 1 off again.
    return createIndex(row, 0, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex TableModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kSectionId) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kSectionId);
}

int TableModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return shownSections();
    if (parent.internalId() != kSectionId || parent.column() != 0) return 0;
    return shownRowsInSection(parent.row());
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() && parent.internalId() != kSectionId ? 0 : 1;
}

bool TableModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

IndexPath TableModel::indexPathOf(const QModelIndex& index) const {
    // An index of another model, such as a proxy over this one, is refused, as its internal id
    // means something else.
    if (!index.isValid() || index.model() != this || index.internalId() == kSectionId) return {};
    return IndexPath{static_cast<int>(index.internalId() - 1), index.row()};
}

QModelIndex TableModel::indexOf(IndexPath ip) const {
    // Checked first because a section not shown has an invalid index, and index() under an invalid
    // parent would answer a section item instead of a row.
    if (ip.section < 0 || ip.section >= shownSections()) return {};
    return index(ip.row, 0, index(ip.section, 0));
}

// Section items are enabled but cannot be selected. A disabled row loses both flags and keeps the
// one that says it can be checked.
Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.internalId() == kSectionId) return Qt::ItemIsEnabled;
    const TableRow& row = cachedRow(indexPathOf(index));
    Qt::ItemFlags f = Qt::ItemNeverHasChildren;
    if (row.enabled) f |= Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (row.checkable) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this) return {};
    if (index.internalId() == kSectionId) {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
            case TitleRole:
                return sectionTitle(index.row());
            case HeaderRole:
                return true;
            default:
                return {};
        }
    }
    const TableRow& row = cachedRow(indexPathOf(index));
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return row.title;
        case Qt::AccessibleTextRole:
            return row.accessibleName.isEmpty() ? row.shownTexts().join(QStringLiteral(", ")) : row.accessibleName;
        case Qt::CheckStateRole:
            // The invalid value is what tells the row painter to draw no check box; an unchecked
            // state would draw an empty one.
            if (!row.checkable) return {};
            return static_cast<int>(row.checked ? Qt::Checked : Qt::Unchecked);
        case DetailRole:
            return row.detail;
        case AvatarRole:
            return row.avatar.isNull() ? QVariant() : QVariant(row.avatar);
        case InitialsRole:
            return row.initials;
        case IndexLetterRole:
            return row.indexLetter;
        case ContactIdRole:
            return row.contactId;
        case AccessoryRole:
            return static_cast<int>(row.accessory);
        case RowStyleRole:
            return static_cast<int>(row.style);
        case EnabledRole:
            return row.enabled;
        case SwipeActionsRole: {
            QStringList titles;
            // Titles keep the order of the row's actions, since an action is reported by its place
            // among them.
            for (const UtilityButton& b : row.actions) titles << b.title;
            return titles;
        }
        case TitleMarksRole:
            return marksValue(row.titleMarks);
        case DetailMarksRole:
            return marksValue(row.detailMarks);
        case HeaderRole:
            return false;
        case InitialsSeedRole:
            return row.initialsSeed;
        case TrailingIconRole:
            return row.trailingIcon.isNull() ? QVariant() : QVariant(row.trailingIcon);
        case TrailingNameRole:
            return row.trailingName;
        case RadioRole:
            return row.radio;
        case WrapsTitleRole:
            return row.wrapsTitle;
        case DetailWidthRole:
            return row.detailWidth;
        case Qt::TextAlignmentRole:
            return static_cast<int>((row.alignsRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        case SheetColumnsRole: {
            if (row.columns.empty()) return {};
            QVariantList columns;
            for (const TableSheetColumn& c : row.columns)
                columns << QVariant(QVariantList{c.text, c.picture.isNull() ? QVariant() : QVariant(c.picture)});
            return columns;
        }
        case SheetColumnWidthRole:
            return row.sheetColumnWidth;
        case TitleToneRole:
            return static_cast<int>(row.titleTone);
        case DetailToneRole:
            return static_cast<int>(row.detailTone);
        case MarkToneRole:
            return static_cast<int>(row.markTone);
        case ShownSelectedRole:
            return row.shownSelected;
        default:
            return {};
    }
}

// Adds this model's roles to Qt's own names. The roles that the flat model alone answers are not
// named here.
QHash<int, QByteArray> TableModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(TitleRole, "title");
    names.insert(DetailRole, "detail");
    names.insert(AvatarRole, "avatar");
    names.insert(InitialsRole, "initials");
    names.insert(IndexLetterRole, "indexLetter");
    names.insert(ContactIdRole, "contactId");
    names.insert(AccessoryRole, "accessory");
    names.insert(RowStyleRole, "rowStyle");
    names.insert(EnabledRole, "enabled");
    names.insert(SwipeActionsRole, "swipeActions");
    names.insert(TitleMarksRole, "titleMarks");
    names.insert(HeaderRole, "header");
    names.insert(DetailMarksRole, "detailMarks");
    names.insert(InitialsSeedRole, "initialsSeed");
    names.insert(TrailingIconRole, "trailingIcon");
    names.insert(TrailingNameRole, "trailingName");
    names.insert(RadioRole, "radio");
    names.insert(WrapsTitleRole, "wrapsTitle");
    names.insert(DetailWidthRole, "detailWidth");
    names.insert(SheetColumnsRole, "sheetColumns");
    names.insert(SheetColumnWidthRole, "sheetColumnWidth");
    names.insert(TitleToneRole, "titleTone");
    names.insert(DetailToneRole, "detailTone");
    names.insert(MarkToneRole, "markTone");
    names.insert(ShownSelectedRole, "shownSelected");
    return names;
}
