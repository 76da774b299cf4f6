#include "ui/main/QXContactSearchVC.h"

#include "ui/main/QXStrings.h"

QXContactSearchVC::QXContactSearchVC(QWidget* parent) : QXBaseViewController(parent) {}

void QXContactSearchVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("Search"));
}
