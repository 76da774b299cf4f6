/*
 * Splits marked text into plain text and highlight ranges, then shows it as plain text or, when
 * there are ranges, as rich text. The ranges index into `plain_`, so parse() replaces both
 * together.
 */
#include "ui/main/drawing/QXHighlightLabel.h"

#include "ui/main/theme/QXGlobal.h"

namespace {
const QString kOpen = QStringLiteral("<em>");
const QString kClose = QStringLiteral("</em>");
}  // namespace

QXHighlightLabel::QXHighlightLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void QXHighlightLabel::parse(const QString& text, QString& plain, std::vector<std::pair<int, int>>& ranges) {
    plain.clear();
    ranges.clear();
    qsizetype p = 0;
    while (p < text.size() - 1) {
        const qsizetype open = text.indexOf(kOpen, p, Qt::CaseInsensitive);
        if (open < 0) break;
        const qsizetype close = text.indexOf(kClose, open + kOpen.size(), Qt::CaseInsensitive);
        // `p` still lies before the unmatched opening mark, so the final append keeps that mark in
        // the text.
        if (close < 0) break;
        plain += text.mid(p, open - p);
        const qsizetype start = open + kOpen.size();
        // The range starts at the plain length so far. "Jo<em>hn</em>" has its marks at 2 and 8,
        // giving "John" and the range (2, 2).
        ranges.emplace_back(static_cast<int>(plain.size()), static_cast<int>(close - start));
        plain += text.mid(start, close - start);
        p = close + kClose.size();
    }
    plain += text.mid(p);
}

void QXHighlightLabel::setText(const QString& text) {
    parse(text, plain_, ranges_);
    if (ranges_.empty()) {
        // An earlier call may have left the label in rich text mode, where mark-up in the text
        // would be interpreted.
        setTextFormat(Qt::PlainText);
        QLabel::setText(plain_);
        return;
    }
    // Rich text built from escaped pieces, so nothing in the text is read as mark-up.
    const QString color = QXGlobal::color(QXThemeColor::text_highlight).name(QColor::HexArgb);
    QString html;
    int at = 0;
    for (const auto& [start, length] : ranges_) {
        // Pieces are cut first and escaped afterwards, because escaping changes lengths ("&"
        // becomes five characters) and would shift the ranges.
        html += plain_.mid(at, start - at).toHtmlEscaped();
        html += QString("<span style=\"color:%1\">").arg(color) + plain_.mid(start, length).toHtmlEscaped() +
                "</span>";
        at = start + length;
    }
    html += plain_.mid(at).toHtmlEscaped();
    setTextFormat(Qt::RichText);
    // Spaces and line breaks stay as written.
    QLabel::setText("<span style=\"white-space:pre-wrap\">" + html + "</span>");
}
