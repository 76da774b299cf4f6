/*
 * Fits the margins to the safe area on loading and on each resize, and restores the bar's default
 * look before showing, each time after the base class's own work.
 */
#include "oldversion/ui/BaseViewController.h"

#include <QResizeEvent>

BaseViewController::BaseViewController(QWidget* parent) : QXBaseViewController(parent) {}

void BaseViewController::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    updateMargins(safeAreaOf(this));
}

void BaseViewController::viewWillAppear(bool animated) {
    QXBaseViewController::viewWillAppear(animated);
    setNavigationBarDefault();
}

void BaseViewController::resizeEvent(QResizeEvent* event) {
    QXBaseViewController::resizeEvent(event);
    updateMargins(safeAreaOf(this));
}
