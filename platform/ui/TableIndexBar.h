// The section index beside a table's rows: its titles (usually letters) in a
// column, spread over the bar's height at most 16 high. A tap on a title, or
// a drag over the titles, picks one; so do the keys while the bar has the
// focus (Up and Down move to the title before or after and pick it, Home and
// End the first and last, Enter, Return and Space pick the current one) and
// assistive tools, which read the bar as a list of its titles
// (TableIndexBarAccessible) and press a title to pick it.
//
// The bar only reports the pick; its table scrolls to the title's section.
// Main thread only.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>

class TableIndexBar : public QWidget {
    Q_OBJECT

  public:
    explicit TableIndexBar(QWidget* parent = nullptr);

    void setTitles(const QStringList& titles);
    const QStringList& titles() const { return titles_; }
    void setColor(const QColor& color);
    // The title's rectangle in this widget.
    QRect titleRect(int i) const;
    // The title the keys move from (-1 before the first key or pick).
    int currentTitle() const { return current_; }
    // Picks the i-th title: it becomes the current one and the handler hears of it.
    void pick(int i);
    void setPickHandler(std::function<void(int)> handler) { onPick_ = std::move(handler); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void pickAt(int y);
    QStringList titles_;
    QColor color_ = QColor(0x00, 0x7A, 0xFF);
    int current_ = -1;
    std::function<void(int)> onPick_;
};
