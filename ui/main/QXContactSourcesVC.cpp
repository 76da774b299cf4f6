/*
 * Sets the localised "Contacts" title when the view loads, after the base class's own step.
 */
#include "ui/main/QXContactSourcesVC.h"

#include "ui/main/QXStrings.h"

QXContactSourcesVC::QXContactSourcesVC(QWidget* parent) : QXBaseViewController(parent) {}

void QXContactSourcesVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("Contacts"));
}
