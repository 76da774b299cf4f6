/*
 * Turns safe-area insets into the margins old screens lay out by, and shifts or grows widgets by
 * fractional distances.
 */
#include "oldversion/ui/OldScreenMetrics.h"

#include <algorithm>
#include <cmath>

#include "ui/main/theme/QXGlobal.h"

void OldScreenMetrics::updateMargins(const QMargins& safeArea) {
    topHeight_ = safeArea.top() > 0 ? static_cast<float>(safeArea.top()) + 44 : 64;
    bottomHeight_ = static_cast<float>(std::max(0, safeArea.bottom()));
    // Usually negative: a bottom inset of 34 gives 34 - 49 = -15.
    bottomMargin_ = bottomHeight_ - kTabBarHeight;
}

void OldScreenMetrics::moveView(QWidget* view, float dy) {
    if (view == nullptr) return;
    // lround rounds halves away from zero: 2.5 moves by 3, -2.5 by -3.
    view->move(view->x(), view->y() + static_cast<int>(std::lround(dy)));
}

void OldScreenMetrics::extendView(QWidget* view, float dy) {
    if (view == nullptr) return;
    view->resize(view->width(), view->height() + static_cast<int>(std::lround(dy)));
}

QColor OldScreenMetrics::getBackgroundColor() { return QXGlobal::color(QXThemeColor::table_bg); }

QMargins OldScreenMetrics::safeAreaOf(const QWidget*) { return {}; }
