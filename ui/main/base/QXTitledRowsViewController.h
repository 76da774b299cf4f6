// The base of the screens of titled rows (settings, a book's screen, the
// overview of a working set, the import pages): the screen describes its
// sections as titles and row descriptors, and the base shows them in its
// table through a model of its own, painted from the rows' roles with no
// widget cell per row. Heights come from the rows' styles (66 for a title
// over a detail, else 44); section headers are 30 high.
//
// A tap on an enabled row, or Enter on it, runs its action. refreshRows()
// describes the rows again: when the sections, row counts and styles stay,
// only the rows (and headers) whose texts or look changed are announced and
// repainted; otherwise the table reloads. A reload of the table (a theme
// change, reloadData()) describes them again as well.
//
// Main thread only; owned by its container.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/ui/TableModel.h"
#include "ui/main/base/QXBaseTableViewController.h"

class QXSourceContainer;

// How a titled row lays out: its title alone, the detail at the right, the
// detail under the title, or an action that destroys (its title in red).
enum class QXRowStyle { Title, Value, Subtitle, Destructive };

struct QXTitledRow {
    QString title;
    QString detail;
    QXRowStyle style = QXRowStyle::Value;
    // The disclosure arrow at the right.
    bool indicator = true;
    // The detail in the title's colour: a value the row names, not a count.
    bool strongDetail = false;
    bool enabled = true;
    // What assistive tools read (empty: the row's texts).
    QString accessibleName;
    // Run on a tap or Enter (not for a disabled row).
    std::function<void()> action;
};

struct QXTitledSection {
    QString title;
    std::vector<QXTitledRow> rows;
};

// The counts that the screens of a working set show beside their rows, in
// the order those rows come.
enum class QXContainerCount { Contacts, Groups, DupName, DupPhone, DupEmail, MissingName, MissingPhone, MissingGroup };

// The count as a row's detail ("%d"); "0" without a working set.
QString QXContainerCountText(const QXSourceContainer* container, QXContainerCount count);

// The described sections as a table model.
class QXTitledRowsModel : public TableModel {
  public:
    using Describe = std::function<std::vector<QXTitledSection>()>;
    explicit QXTitledRowsModel(Describe describe, QObject* parent = nullptr);

    // Takes the sections newly described: false (nothing taken) when the
    // section or row counts or a row's style differ, else true with every
    // changed row and header announced.
    bool update(std::vector<QXTitledSection> sections);
    // No more describing (the describing screen goes).
    void detach() { describe_ = nullptr; }
    const QXTitledRow* descriptor(IndexPath indexPath) const;
    static double heightOf(QXRowStyle style);

    int sectionCount() const override { return static_cast<int>(sections_.size()); }
    int rowCountInSection(int section) const override;
    QString sectionTitle(int section) const override;
    TableRow rowAt(IndexPath indexPath) const override;

  protected:
    void willReload() override;

  private:
    Describe describe_;
    std::vector<QXTitledSection> sections_;
};

class QXTitledRowsViewController : public QXBaseTableViewController {
  public:
    explicit QXTitledRowsViewController(QWidget* parent = nullptr);
    ~QXTitledRowsViewController() override;

    // The screen's sections as they stand now.
    virtual std::vector<QXTitledSection> titledSections() = 0;
    // Describes the rows again; only what changed repaints.
    void refreshRows();
    QXTitledRowsModel* rowsModel() const { return model_; }

    // Sections of the screen's item numbers (one list per section title),
    // each row described by `row`.
    static std::vector<QXTitledSection> itemSections(const std::vector<QString>& titles,
                                                     const std::vector<std::vector<int>>& items,
                                                     const std::function<QXTitledRow(int item)>& row);

    // The table's questions, answered from the rows described.
    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    double heightForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;

  protected:
    void initView() override;

  private:
    QXTitledRowsModel* model_ = nullptr;
};
