// A label whose text wraps to its width at spaces and, where a word is wider
// than the width on its own (a long name, a note without spaces), inside the
// word too. QLabel wraps at spaces only and asks for its longest word's width
// as its least, so one long word made a page wider than its window, or was
// cut at the window's edge. This label asks for no width.
//
// A text that fits at spaces is QLabel's own (its mouse selection included);
// one that does not is laid out and drawn here, without the highlight of a
// mouse selection, which only QLabel's own drawing shows. Set word wrap on it
// as on any QLabel. Main thread only.
#pragma once

#include <QLabel>

class QTextLayout;

class WrappingLabel : public QLabel {
  public:
    explicit WrappingLabel(QWidget* parent = nullptr) : QLabel(parent) {}

    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Lays the text out in lines of at most `width`, wrapping at spaces and
    // inside words; gives the lines' height.
    int lay(QTextLayout& layout, int width) const;
    // Whether every line of the text wrapped at spaces fits in `width`.
    bool fitsAtSpaces(int width) const;
};
