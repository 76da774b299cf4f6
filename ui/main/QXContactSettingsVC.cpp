/*
 * Sets the localised "Setting" title when the view loads, after the base class's own step.
 */
#include "ui/main/QXContactSettingsVC.h"

#include "ui/main/QXStrings.h"

QXContactSettingsVC::QXContactSettingsVC(QWidget* parent) : QXBaseViewController(parent) {}

void QXContactSettingsVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("Setting"));
}
