// The one-time hints of the list screens:
// - DrawArrowView: a rounded bubble with a triangular arrow on one side
//   (0 top, 1 bottom, 2 left, 3 right), filled and outlined.
// - QXTipArrowView: a message in such a bubble (the theme's blue, white 17 px
//   text), and the size it needs for a maximum width.
// - ArcButton: a button with a rounded border whose left part, up to
//   `progress` of its width, shows `progressColor`.
// - QXSwipeLeftGuideView: darkens the whole window except one rounded
//   rectangle (a table row), shows the swipe picture and a tip under it and a
//   "Got it" button that hides the guide and runs the caller's block. It
//   has the keyboard's focus while shown: "Got it" has the focus, Escape,
//   Enter or Space presses it, Tab stays on it. Any other key (a letter, a
//   shortcut such as Ctrl+F) makes the guide step aside without counting as
//   seen, and the key goes where it was going: nothing typed is lost. The
//   focus goes back to the widget that had it before.
// Main thread only. The guide is owned by the window while shown and deletes
// itself when hidden.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSizeF>
#include <QWidget>
#include <functional>

class DrawArrowView : public QWidget {
  public:
    explicit DrawArrowView(QWidget* parent = nullptr);

    double arrowHeight = 0;
    double arrowWidth = 0;
    double arrowLocation = 24;
    bool arrowIsCenter = false;
    double radius = 0;
    double strokeWidth = 0;
    QColor strokeColor;
    QColor fillColor;
    int direction = 0;

    // The bubble's outline for a drawing rectangle of w x h (empty for a
    // direction outside 0 to 3).
    QPainterPath bubblePath(double w, double h) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class QXTipArrowView : public QWidget {
  public:
    explicit QXTipArrowView(const QString& message, QWidget* parent = nullptr);

    QString tipMessage;
    double arrowHeight = 10;
    double arrowWidth = 10;
    double arrowLocation = 24;
    bool arrowIsCenter = true;
    int direction = 0;

    // Builds the bubble and the label; call once, after setting the properties.
    void setupView();
    // Width and height the bubble needs for the message within maxWidth.
    QSizeF getViewSizeWithMaxWidth(double maxWidth) const;

    DrawArrowView* arrowView() const { return arrowView_; }
    QLabel* messageLabel() const { return label_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeChildren();
    DrawArrowView* arrowView_ = nullptr;
    QLabel* label_ = nullptr;
};

class ArcButton : public QPushButton {
  public:
    explicit ArcButton(const QString& title = QString(), QWidget* parent = nullptr);

    QWidget* progressView = nullptr;
    double cornerRadius = 0;
    double borderWidth = 0;
    QColor borderColor;
    double progress = 0;
    QColor progressColor;
    QColor backgroundColor;

    // Applies the properties (call after setting them).
    void setArcButton();

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class QXSwipeLeftGuideView : public QWidget {
  public:
    QXSwipeLeftGuideView();

    // The guide's text for a row that can be deleted: on the desktop a row
    // is not swiped but right-clicked, or deleted with the Delete key.
    static constexpr const char* kDeleteRowTip =
        "Right-click a row, or select it and press the Delete key, and a delete button will appear.";

    QString tipMessage;
    QRect highlightRect;  // window coordinates
    QXTipArrowView* tipView = nullptr;

    // Shows the guide over `window`; `onKnown` runs after "Got it",
    // `onSteppedAside` when another key put it away.
    void showView(QWidget* window, std::function<void()> onKnown, std::function<void()> onSteppedAside = {});
    void hidenView();
    void clickKnownButton();

    ArcButton* knownButton() const { return known_; }
    QLabel* swipeImageView() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Follows the window's size.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Keeps the guide's own keys from the window's shortcuts; steps aside for any other.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab stays on "Got it".
    bool focusNextPrevChild(bool next) override;

  private:
    void build();
    // Places the picture, the tip, "Got it" and the cover's hole for the size.
    void place();
    // Hides the guide, not as seen, for a key that is not its own.
    void stepAside();
    std::function<void()> onKnownClickedCallBack_;
    std::function<void()> onSteppedAside_;
    QPointer<QWidget> focusBefore_;
    // Where a key that reaches the guide after it stepped aside goes.
    QPointer<QWidget> passTo_;
    ArcButton* known_ = nullptr;
    QLabel* image_ = nullptr;
};
