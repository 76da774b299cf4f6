#include "platform/ui/testing/DrawnContrast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <cmath>

#include "platform/ui/ContrastRatio.h"
#include "platform/ui/FocusOutline.h"
#include "platform/ui/MnemonicText.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableRowPainter.h"
#include "platform/ui/TableView.h"

namespace DrawnContrastMeter {

namespace {

// A pixel is ink when one of its channels stands this far from the ground's.
constexpr int kInkStep = 16;
// A gap this wide (px) between two inks of a line parts two texts; a word
// space is narrower.
constexpr int kTextGap = 12;

bool isInk(QRgb pixel, QRgb ground) {
    return std::abs(qRed(pixel) - qRed(ground)) > kInkStep || std::abs(qGreen(pixel) - qGreen(ground)) > kInkStep ||
           std::abs(qBlue(pixel) - qBlue(ground)) > kInkStep;
}

// Two colours within a pixel's smoothing of each other: neither is ink on
// the other.
bool near(const QColor& a, const QColor& b) { return !isInk(a.rgb(), b.rgb()); }

// The pixel of the picture in `rect` (clipped to it) farthest in luminance
// from the ground; the ground itself when the rectangle is empty.
QColor farthestFrom(const QImage& picture, const QRect& rect, const QColor& ground, const QRect& hole = {}) {
    const QRect r = rect & picture.rect();
    const double g = RelativeLuminance(ground);
    QColor best = ground;
    double bestDistance = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            if (hole.contains(x, y)) continue;
            const QColor c = QColor::fromRgb(line[x]);
            const double d = std::abs(RelativeLuminance(c) - g);
            if (d > bestDistance) bestDistance = d, best = c;
        }
    }
    return best;
}

// The most common colour in `rect` outside `hole`.
QColor mostCommon(const QImage& picture, const QRect& rect, const QRect& hole = {}) {
    const QRect r = rect & picture.rect();
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            if (hole.contains(x, y)) continue;
            const int n = ++counts[line[x] | 0xFF000000u];
            if (n > bestCount) bestCount = n, best = line[x] | 0xFF000000u;
        }
    }
    return QColor::fromRgb(best);
}

DrawnContrast result(const QString& what, const QRect& rect, const QColor& ink, const QColor& ground, double needed) {
    DrawnContrast d;
    d.what = what;
    d.rect = rect;
    d.ink = ink;
    d.ground = ground;
    d.ratio = ContrastRatio(ink, ground);
    d.needed = needed;
    return d;
}

QString quoted(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > 40) text = text.left(39) + QChar(0x2026);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString nameOf(const QWidget* w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += QLatin1Char('#') + w->objectName();
    return name;
}

const char* toneName(TableTextTone tone) {
    switch (tone) {
    case TableTextTone::Normal: return "Normal";
    case TableTextTone::Secondary: return "Secondary";
    case TableTextTone::Accent: return "Accent";
    case TableTextTone::Destructive: return "Destructive";
    case TableTextTone::Count: return "Count";
    case TableTextTone::Match: return "Match";
    case TableTextTone::Dimmed: return "Dimmed";
    }
    return "?";
}

// Walks one window's picture.
class Walk {
  public:
    Walk(QWidget* window, const QImage& picture)
        : window_(window), picture_(picture.convertToFormat(QImage::Format_RGB32)),
          scale_(picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1.0) {}

    std::vector<DrawnContrast> run() {
        for (QWidget* w : window_->findChildren<QWidget*>()) {
            // Disabled controls are exempt from WCAG's contrast criteria
            // (inactive parts of the interface): they are not measured.
            if (!w->isVisible() || !w->isEnabled()) continue;
            // A table's own region is empty where its opaque viewport covers
            // it whole: what the window shows of the table is its viewport.
            auto* table = dynamic_cast<TableView*>(w);
            const QRect shown = shownRect(table != nullptr ? table->viewport() : w);
            if (shown.isEmpty() || !uncovered(w, shown)) continue;
            if (table != nullptr)
                measureTable(table);
            else
                measureWidget(w, shown);
        }
        measureFocus();
        return std::move(out_);
    }

  private:
    // The part of the widget the window shows, in the picture's pixels.
    QRect shownRect(const QWidget* w) const {
        const QRect visible = w->visibleRegion().boundingRect();
        if (visible.isEmpty()) return {};
        return toPicture(visible.translated(w->mapTo(window_, QPoint(0, 0)))) & picture_.rect();
    }
    QRect toPicture(const QRect& windowRect) const {
        return QRect(std::lround(windowRect.x() * scale_), std::lround(windowRect.y() * scale_),
                     std::lround(windowRect.width() * scale_), std::lround(windowRect.height() * scale_));
    }
    QRect inWindow(const QWidget* w, const QRect& local) const {
        return toPicture(local.translated(w->mapTo(window_, QPoint(0, 0)))) & picture_.rect();
    }
    // Where the ground around a control is taken: its parent's rectangle
    // (an alert's button on the alert, not on the dimmed screen beyond).
    QRect around(const QWidget* w) const {
        const QWidget* parent = w->parentWidget() != nullptr ? w->parentWidget() : w;
        return inWindow(parent, parent->rect());
    }
    // Nothing of another branch (an alert, an overlay, a screen sliding in)
    // lies over the middle of the widget.
    bool uncovered(QWidget* w, const QRect& shown) const {
        const QPoint middle(std::lround(shown.center().x() / scale_), std::lround(shown.center().y() / scale_));
        QWidget* hit = window_->childAt(middle);
        if (hit == nullptr) return w->parentWidget() == window_;
        return hit == w || w->isAncestorOf(hit) || hit->isAncestorOf(w);
    }

    // Something is drawn off the ground along each of the rectangle's four
    // sides (a fill or a frame), within 3 px of the edge, over at least half
    // of the side's length: what shows through a rounded card's corner at the
    // end of a side (an alert's bottom buttons) is not a frame.
    bool enclosed(const QRect& rect, const QRect& within) const {
        const QColor ground = mostCommon(picture_, rect.adjusted(-8, -8, 8, 8) & within, rect.adjusted(-3, -3, 3, 3));
        const QRect sides[] = {QRect(rect.left(), rect.top(), rect.width(), 3),
                               QRect(rect.left(), rect.bottom() - 2, rect.width(), 3),
                               QRect(rect.left(), rect.top(), 3, rect.height()),
                               QRect(rect.right() - 2, rect.top(), 3, rect.height())};
        for (const QRect& side : sides) {
            const QRect r = side & picture_.rect();
            const bool across = r.width() >= r.height();  // the side runs along x
            int inked = 0;
            for (int along = 0; along < (across ? r.width() : r.height()); ++along) {
                bool ink = false;
                for (int depth = 0; depth < (across ? r.height() : r.width()) && !ink; ++depth)
                    ink = across ? isInk(picture_.pixel(r.left() + along, r.top() + depth), ground.rgb())
                                 : isInk(picture_.pixel(r.left() + depth, r.top() + along), ground.rgb());
                inked += ink ? 1 : 0;
            }
            if (r.isEmpty() || 2 * inked < (across ? r.width() : r.height())) return false;
        }
        return true;
    }

    void addText(const QRect& rect, const QString& what, double needed = kText) {
        if (!rect.isEmpty()) out_.push_back(text(picture_, rect, what, needed));
    }

    void measureWidget(QWidget* w, const QRect& shown) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->text().trimmed().isEmpty())
                addText(inWindow(w, w->contentsRect()), nameOf(w) + QLatin1Char(' ') + quoted(label->text()));
            return;
        }
        if (qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr) {
            measureCheck(static_cast<QAbstractButton*>(w), shown);
            return;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString title = MnemonicText::shown(button->text());
            // A title of one symbol ("+", "−") is the button's picture, a
            // graphical object to stand at 3:1; words are text.
            const bool symbol = title.trimmed().size() == 1 && !title.trimmed().at(0).isLetterOrNumber();
            // A push button's title lies in its contents, inside its padding:
            // a focus ring drawn inside its edge (a filled button's) is the
            // focus indicator, measured below, not the title's ink.
            QRect titleRect = shown;
            if (qobject_cast<QPushButton*>(w) != nullptr) {
                QStyleOptionButton option;
                option.initFrom(w);
                option.text = button->text();
                const QRect contents = inWindow(w, w->style()->subElementRect(QStyle::SE_PushButtonContents, &option, w));
                if (!(contents & shown).isEmpty()) titleRect = contents & shown;
            }
            if (!title.trimmed().isEmpty())
                addText(titleRect, nameOf(w) + QLatin1Char(' ') + quoted(title), symbol ? kControl : kText);
            // A button that draws no boundary round it (no fill, no frame;
            // at most a divider along a side, as an alert's buttons have) is
            // a text button: its title, measured above, is what shows it.
            if (enclosed(shown, around(w)))
                out_.push_back(
                    boundary(picture_, shown, nameOf(w) + QLatin1String(" boundary ") + quoted(title), around(w)));
            return;
        }
        if (auto* field = qobject_cast<QLineEdit*>(w)) {
            const bool empty = field->text().isEmpty();
            const QString shownText = empty ? field->placeholderText() : field->displayText();
            if (!shownText.trimmed().isEmpty())
                addText(inWindow(w, w->contentsRect()),
                        nameOf(w) + (empty ? QLatin1String(" placeholder ") : QLatin1String(" text ")) + quoted(shownText));
            measureField(w, shown);
            return;
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (!combo->currentText().trimmed().isEmpty())
                addText(shown, nameOf(w) + QLatin1Char(' ') + quoted(combo->currentText()));
            measureField(w, shown);
            return;
        }
        QString document;
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) document = edit->toPlainText();
        if (auto* edit = qobject_cast<QTextEdit*>(w)) document = edit->toPlainText();
        if (qobject_cast<QPlainTextEdit*>(w) != nullptr || qobject_cast<QTextEdit*>(w) != nullptr) {
            auto* area = static_cast<QAbstractScrollArea*>(w);
            if (!document.trimmed().isEmpty())
                addText(inWindow(area->viewport(), area->viewport()->rect()), nameOf(w) + QLatin1Char(' ') + quoted(document));
            measureField(w, shown);
        }
    }

    // A field's outline (or its fill, when that sets it off) against the
    // ground around it. A frameless field on its own ground is a part of a
    // larger control (the search bar's field in its rounded box): that box
    // is the boundary, measured around the field.
    void measureField(QWidget* w, const QRect& shown) {
        out_.push_back(boundary(picture_, shown, nameOf(w) + QLatin1String(" boundary"), around(w)));
    }

    void measureCheck(QAbstractButton* box, const QRect& shown) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const bool radio = qobject_cast<QRadioButton*>(box) != nullptr;
        const QRect indicator = inWindow(
            box, box->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                              &option, box));
        const QRect contents = inWindow(
            box, box->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents,
                                              &option, box));
        const QString title = MnemonicText::shown(box->text());
        if (!title.trimmed().isEmpty()) addText(contents, nameOf(box) + QLatin1Char(' ') + quoted(title));
        const QColor ground = mostCommon(picture_, shown, indicator);
        out_.push_back(result(nameOf(box) + QLatin1String(" indicator ") + quoted(title), indicator,
                              farthestFrom(picture_, indicator, ground), ground, kControl));
    }

    void measureTable(TableView* table) {
        QWidget* viewport = table->viewport();
        const QRect port = shownRect(viewport);
        for (const IndexPath& ip : table->indexPathsForVisibleRows()) {
            const TableRow row = table->rowAt(ip);
            // A disabled row is exempt, as a disabled control is.
            if (!row.enabled) continue;
            measureRow(table, ip, row, inWindow(viewport, table->rectForRowAtIndexPath(ip)) & port);
        }
        measureHeadersAndSwipeButtons(table, port);
        QWidget* index = table->sectionIndexBar();
        if (index->isVisible()) {
            for (int i = 0; i < table->sectionIndexTitles().size(); ++i)
                addText(inWindow(index, table->sectionIndexTitleRect(i)),
                        QLatin1String("section index ") + quoted(table->sectionIndexTitles().at(i)));
        }
    }

    void measureHeadersAndSwipeButtons(TableView* table, const QRect& port) {
        QWidget* viewport = table->viewport();
        for (int s = 0; s < table->numberOfSections(); ++s) {
            const QString title = table->headerTitle(s);
            const QRect header = inWindow(viewport, table->rectForHeaderInSection(s)) & port;
            if (title.trimmed().isEmpty() || header.height() < 4) continue;
            const QColor ground = mostCommon(picture_, header);
            // The title is drawn 15 px in from the band's ends: what lies at
            // its very ends (the focus ring around a focused list) is not it.
            const int inset = std::lround(8 * scale_);
            for (const QRect& block : inkBlocks(picture_, header.adjusted(inset, 0, -inset, 0), ground))
                out_.push_back(text(picture_, block, QLatin1String("section header ") + quoted(title), kText, ground));
        }
        const auto rects = table->utilityButtonRects();
        const auto& buttons = table->openUtilityButtons();
        for (size_t i = 0; i < rects.size() && i < buttons.size(); ++i)
            addText(inWindow(viewport, rects[i]) & port, QLatin1String("swipe button ") + quoted(buttons[i].title));
    }

    // Each text of a row on its own; the row's pictures (its avatar's
    // photo, its trailing button's icon and its chevron) are not texts.
    void measureRow(TableView* table, IndexPath ip, const TableRow& row, const QRect& rect) {
        if (rect.height() < 4) return;
        const QString name = QStringLiteral("row %1 (title %2, detail %3, mark %4%5)")
                                 .arg(quoted(row.shownTexts().join(QLatin1Char('|'))), QLatin1String(toneName(row.titleTone)),
                                      QLatin1String(toneName(row.detailTone)), QLatin1String(toneName(row.markTone)),
                                      row.shownSelected ? QLatin1String(", shown selected") : QLatin1String(""));
        // The row's own ground; its separator line (its last pixel row) is not a text.
        QRect area = rect.adjusted(0, 0, 0, -1);
        const QColor ground = mostCommon(picture_, area);
        // A row swiped open is drawn moved left by its swipe buttons' width
        // (the buttons are measured on their own): its parts are where they
        // were drawn, and the buttons are no part of the row's texts.
        int shift = 0;
        if (ip == table->openSwipeIndexPath()) {
            QRect buttons;
            for (const QRect& r : table->utilityButtonRects()) buttons |= inWindow(table->viewport(), r);
            if (!buttons.isEmpty()) {
                shift = buttons.width();
                area.setRight(buttons.left() - 1);
            }
        }
        auto part = [&](const QRect& local) { return inWindow(table->viewport(), local).translated(-shift, 0); };
        QRect avatar;
        if (row.style == TableRowStyle::Avatar) {
            avatar = part(TableRowPainter::avatarRect(table->rectForRowAtIndexPath(ip)));
            if (row.avatar.isNull() && !row.initials.isEmpty())
                out_.push_back(text(picture_, avatar, name + QLatin1String(" initials"), kLargeText));
        }
        const QRect check = part(table->rectForRowPart(ip, QString::fromLatin1(TableView::kCheckBoxPart)));
        if (!check.isEmpty())
            out_.push_back(result(name + QLatin1String(" check box"), check, farthestFrom(picture_, check, ground), ground,
                                  kControl));
        QRect trailing;
        if (!row.trailingName.isEmpty()) trailing = part(table->rectForRowPart(ip, row.trailingName));
        if (row.accessory != TableCellAccessoryType::None) area.setRight(area.right() - std::lround(25 * scale_));
        const QColor sheetText = table->tones().textColor(row.titleTone, row.shownSelected);
        // A row that shows a text but leaves no block of ink off its ground
        // draws it too faint to be told from the ground: the whole text
        // area is measured, and fails.
        const std::vector<QRect> blocks = inkBlocks(picture_, area, ground);
        if (blocks.empty() && !row.shownTexts().join(QString()).trimmed().isEmpty())
            out_.push_back(text(picture_, area, name, kText, ground));
        for (const QRect& block : blocks) {
            if (block.intersects(avatar) || block.intersects(check) || block.intersects(trailing)) continue;
            DrawnContrast measured = text(picture_, block, name, kText, ground);
            // A sheet row (a few cells of a spreadsheet) draws its grid in
            // the separators' colour and may show a cell's picture: neither
            // is a text (a grid line is no control's boundary, and a
            // picture's own colours are its own). Its texts are drawn in
            // the title's tone, so a block inked in any other colour is one
            // of those.
            if (row.style == TableRowStyle::Sheet && !near(measured.ink, sheetText)) continue;
            out_.push_back(measured);
        }
    }

    // The focus ring around the focused control, or the frame of a focused
    // table's current row, against the ground beside it.
    void measureFocus() {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || !window_->isAncestorOf(focus) || !focus->isVisible()) return;
        if (auto* table = dynamic_cast<TableView*>(focus)) {
            if (!table->currentRow().isValid()) return;
            const QRect row = inWindow(table->viewport(), table->rectForRowAtIndexPath(table->currentRow()));
            if (!row.isEmpty()) out_.push_back(boundary(picture_, row, QLatin1String("the current row's frame")));
            return;
        }
        // Only a control shows a focus ring: a container that holds the
        // focus for its keys draws none.
        if (qobject_cast<QAbstractButton*>(focus) == nullptr && qobject_cast<QLineEdit*>(focus) == nullptr &&
            qobject_cast<QComboBox*>(focus) == nullptr && qobject_cast<QAbstractScrollArea*>(focus) == nullptr)
            return;
        QWidget* ringed = FocusOutline::ringed(focus);
        const QRect shown = shownRect(ringed);
        if (!shown.isEmpty() && uncovered(ringed, shown))
            out_.push_back(boundary(picture_, shown, QLatin1String("focus ring around ") + nameOf(ringed), around(ringed)));
    }

    QWidget* window_;
    QImage picture_;
    double scale_;
    std::vector<DrawnContrast> out_;
};

}  // namespace

QColor groundIn(const QImage& picture, const QRect& rect) { return mostCommon(picture, rect); }

DrawnContrast text(const QImage& picture, const QRect& rect, const QString& what, double needed, const QColor& ground) {
    const QColor g = ground.isValid() ? ground : mostCommon(picture, rect);
    return result(what, rect, farthestFrom(picture, rect, g), g, needed);
}

DrawnContrast boundary(const QImage& picture, const QRect& rect, const QString& what, const QRect& within) {
    const QRect outside = within.isEmpty() ? rect.adjusted(-8, -8, 8, 8) : rect.adjusted(-8, -8, 8, 8) & within;
    const QRect band = rect.adjusted(-3, -3, 3, 3);
    const QColor ground = mostCommon(picture, outside, band);
    return result(what, band, farthestFrom(picture, band, ground, rect.adjusted(3, 3, -3, -3)), ground, kControl);
}

std::vector<QRect> inkBlocks(const QImage& picture, const QRect& rect, const QColor& ground) {
    std::vector<QRect> blocks;
    const QRect r = rect & picture.rect();
    const QRgb g = ground.rgb();
    auto inkAt = [&](int x, int y) { return isInk(reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x], g); };
    int y = r.top();
    while (y <= r.bottom()) {
        auto lineHasInk = [&](int yy) {
            for (int x = r.left(); x <= r.right(); ++x)
                if (inkAt(x, yy)) return true;
            return false;
        };
        if (!lineHasInk(y)) {
            ++y;
            continue;
        }
        const int top = y;
        while (y <= r.bottom() && lineHasInk(y)) ++y;
        const int bottom = y - 1;
        // The line's inks, cut at wide gaps.
        int left = -1, last = -1;
        auto close = [&] {
            if (left < 0) return;
            const QRect block(QPoint(left, top), QPoint(last, bottom));
            // A rule (a line 1 or 2 px thick) is not a text.
            if (block.height() > 2 && block.width() > 1) blocks.push_back(block);
            left = -1;
        };
        for (int x = r.left(); x <= r.right(); ++x) {
            bool ink = false;
            for (int yy = top; yy <= bottom && !ink; ++yy) ink = inkAt(x, yy);
            if (!ink) continue;
            if (left >= 0 && x - last > kTextGap) close();
            if (left < 0) left = x;
            last = x;
        }
        close();
    }
    return blocks;
}

std::vector<DrawnContrast> measure(QWidget* window, const QImage& picture) {
    if (window == nullptr || picture.isNull()) return {};
    return Walk(window, picture).run();
}

const DrawnContrast* find(const std::vector<DrawnContrast>& all, const QString& part) {
    for (const DrawnContrast& d : all)
        if (d.what.contains(part)) return &d;
    return nullptr;
}

}  // namespace DrawnContrastMeter

QString DrawnContrast::describe() const {
    return QStringLiteral("%1 at %2:1 (%3 on %4, needs %5:1)")
        .arg(what, QString::number(ratio, 'f', 2), ink.name(), ground.name(), QString::number(needed));
}
