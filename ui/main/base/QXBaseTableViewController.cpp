#include "ui/main/base/QXBaseTableViewController.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeTableTones.h"

namespace {
constexpr int kFooterHeight = 200;
}

QXBaseTableViewController::QXBaseTableViewController(QWidget* parent) : QXBaseViewController(parent) {}

QXBaseTableViewController::~QXBaseTableViewController() {
    if (tableView_ != nullptr) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void QXBaseTableViewController::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    initView();
}

void QXBaseTableViewController::viewDidAppear(bool animated) {
    QXBaseViewController::viewDidAppear(animated);
    if (tableView_ == nullptr) return;
    // Assistive tools announce the list by the screen's title.
    tableView_->setAccessibleName(title().isEmpty() ? QXLocalizedString("List") : title());
    auto* editing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (editing != nullptr && editing->isVisible()) return;
    tableView_->setFocus(Qt::OtherFocusReason);
}

void QXBaseTableViewController::initView() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, tableViewTopMargin_, 0, 0);
    column->setSpacing(0);
    tableView_ = new TableView(this);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setSectionHeaderHeight(0);
    tableView_->setTableFooterHeight(kFooterHeight);
    column->addWidget(tableView_, 1);
    styleTable();
    tableView_->reloadData();
}

void QXBaseTableViewController::styleTable() {
    tableView_->setTableBackgroundColor(QColor(Qt::transparent));
    tableView_->setSeparatorColor(QXGlobal::color(QXThemeColor::table_divider));
    tableView_->setSectionIndexColor(QXGlobal::color(QXThemeColor::text_light));
    // Rows name tones; the painter takes their colours, the rows' and the
    // section headers' from the theme's tone table, initials on the
    // thumbnail colours. A paragraph's detail and the empty list's line are
    // in the palette's Text.
    QPalette palette = tableView_->palette();
    palette.setColor(QPalette::Text, QXGlobal::color(QXThemeColor::text_dark));
    tableView_->setPalette(palette);
    tableView_->setTones(QXThemeTableTones());
    QList<QColor> avatars;
    for (int i = 0; i < 7; ++i) avatars << QXGlobal::shared().getThumbnailBgColor(i);
    tableView_->setAvatarColors(avatars);
    tableView_->setDisclosureImage(QPixmap::fromImage(QXThemedImage("table_cell_arrow")));
    tableView_->setCheckImagesNamed("icn_checkbox.png", "icn_checkbox_checked.png");
    tableView_->setRadioImagesNamed("icn_radio.png", "icn_radio_checked.png");
}

void QXBaseTableViewController::themeDidChanged() {
    QXBaseViewController::themeDidChanged();
    if (tableView_ == nullptr) return;
    // Rows may carry the theme's pictures (a contact's default avatar).
    tableView_->reloadData();
    styleTable();
}
