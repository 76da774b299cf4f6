// A label whose text may mark search hits with "<em>" ... "</em>" (either
// case): the marks are removed and the marked spans are shown in the theme
// colour text_highlight (read at each setText). Everything else shows as
// written, as plain text: an opening mark without a closing one stays in the
// text, and no other mark-up is read.
//
// setText hides QLabel::setText: call it through a QXHighlightLabel.
// Main thread only.
#pragma once

#include <QLabel>
#include <QString>
#include <utility>
#include <vector>

class QXHighlightLabel : public QLabel {
  public:
    explicit QXHighlightLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text shown (marks removed) and the highlighted ranges in it, as
    // (start, length) in UTF-16 units.
    const QString& plainText() const { return plain_; }
    const std::vector<std::pair<int, int>>& highlightRanges() const { return ranges_; }

    // The parse alone: text without the marks, and the ranges.
    static void parse(const QString& text, QString& plain, std::vector<std::pair<int, int>>& ranges);

  private:
    QString plain_;
    std::vector<std::pair<int, int>> ranges_;
};
