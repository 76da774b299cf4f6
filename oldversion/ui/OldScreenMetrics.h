// What every base screen of the old version shares, whichever of the
// current interface's bases it sits on: the margins its subclasses place
// their bottom controls by, worked out from the window's safe-area insets at
// every layout pass, the frame helpers, the background colour, and the
// portrait-only answer.
//
//   topHeight    = top inset + 44 when the top inset is above 0, else 64
//   bottomHeight = bottom inset, never below 0
//   bottomMargin = bottomHeight - 49 (the tab bar's height)
//
// A desktop window has no insets, so there topHeight is 64, bottomHeight 0
// and bottomMargin -49.
// Main thread only.
#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include "platform/ui/Screen.h"

class OldScreenMetrics {
  public:
    static constexpr float kTabBarHeight = 49;

    float topHeight() const { return topHeight_; }
    float bottomHeight() const { return bottomHeight_; }
    float bottomMargin() const { return bottomMargin_; }

    // Works the three heights out from the safe-area insets.
    void updateMargins(const QMargins& safeArea);

    // Moves the view down by dy points; makes it dy points taller.
    static void moveView(QWidget* view, float dy);
    static void extendView(QWidget* view, float dy);
    // The screens' background: the theme's table background (white in the
    // light theme), so the old screens follow the one palette in both themes.
    static QColor getBackgroundColor();
    // The safe-area insets of the window that holds the view: none on a
    // desktop window.
    static QMargins safeAreaOf(const QWidget* view);
    // The old version does not rotate.
    static constexpr unsigned kOrientations = kOrientationPortrait;

  private:
    float topHeight_ = 64;
    float bottomHeight_ = 0;
    float bottomMargin_ = -kTabBarHeight;
};
