/*
 * Sets the localised "Import" title when the view loads, after the base class's own step.
 */
#include "ui/main/QXImportOtherFileVC.h"

#include "ui/main/QXStrings.h"

QXImportOtherFileVC::QXImportOtherFileVC(QWidget* parent) : QXBaseViewController(parent) {}

void QXImportOtherFileVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("Import"));
}
