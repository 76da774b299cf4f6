// One title of a table's section index as assistive tools read it: a list
// item named by the title, at the title's place, whose press action picks
// it (the table scrolls to its section). Made by TableIndexBarAccessible;
// invalid once the bar is gone or holds fewer titles.
#pragma once

#include <QAccessibleInterface>
#include <QPointer>

#include "platform/ui/TableIndexBar.h"

class TableIndexTitleAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    TableIndexTitleAccessible(TableIndexBar* bar, int index) : bar_(bar), index_(index) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<TableIndexBar> bar_;
    int index_;
};
