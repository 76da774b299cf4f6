// What assistive tools read of a table's section index: a list named by the
// bar's accessible name, its titles as its items (TableIndexTitleAccessible),
// the current title as its value. install() registers the factory that makes
// it for every TableIndexBar (once per process).
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <vector>

class TableIndexBar;

class TableIndexBarAccessible : public QAccessibleWidget {
  public:
    explicit TableIndexBarAccessible(TableIndexBar* bar);
    ~TableIndexBarAccessible() override;

    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text t) const override;

  private:
    TableIndexBar* bar() const;
    // The titles' interfaces, made when first asked for and kept while the bar lives.
    mutable std::vector<QAccessible::Id> titles_;
};
