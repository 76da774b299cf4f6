#include "ui/main/QXSectionedTableViewController.h"

#include "services/model/QXSourceContainer.h"
#include "ui/main/QXTitleDetailCell.h"

QString QXContainerCountText(const QXSourceContainer* container, QXContainerCount count) {
    if (container == nullptr) return QString::number(0);
    const int kind = static_cast<int>(count);
    switch (count) {
        case QXContainerCount::Contacts:
            return QString::number(container->getContactsCount());
        case QXContainerCount::Groups:
            return QString::number(container->getGroupsCount());
        case QXContainerCount::DupName:
        case QXContainerCount::DupPhone:
        case QXContainerCount::DupEmail:
            return QString::number(container->getDupContactsCount(kind - static_cast<int>(QXContainerCount::DupName)));
        case QXContainerCount::MissingName:
        case QXContainerCount::MissingPhone:
        case QXContainerCount::MissingGroup:
            return QString::number(
                container->getMissingFieldContactsCount(kind - static_cast<int>(QXContainerCount::MissingName)));
    }
    return QString();
}

int QXSectionedTableViewController::numberOfRowsInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(items.size())) return 0;
    return static_cast<int>(items[static_cast<size_t>(section)].size());
}

QString QXSectionedTableViewController::titleForHeaderInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(sections.size())) return QString();
    return sections[static_cast<size_t>(section)];
}

double QXSectionedTableViewController::heightForRowAtIndexPath(TableView*, IndexPath indexPath) {
    return QXTitleDetailCell::heightForStyle(rowStyle(indexPath));
}

int QXSectionedTableViewController::itemAt(IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(items.size())) return -1;
    const auto& rows = items[static_cast<size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return -1;
    return rows[static_cast<size_t>(indexPath.row)];
}
