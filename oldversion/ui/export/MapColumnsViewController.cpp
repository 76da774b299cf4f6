/*
 * Loads the contact fields in three hops: a background job collects them, a MappingQueue job lays
 * the stored headers and formats over them, and the main queue passes the result to
 * readFieldsFinish, which fills fields_ and enables Done. From then on toggles, header edits and
 * format picks change fields_ in place and reload the table, whose model reads straight from the
 * screen. totalColumns_ is kept in step with the checked rows and decides whether Done goes
 * through. selectedRow_ ties a header edit to the format pick that may follow it.
 */
#include "oldversion/ui/export/MapColumnsViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"
#include "oldversion/engine/mapping/MappingQueue.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/export/InputTextAlertView.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"

namespace {

// Decides two things: whether a field without a header of its own gets the default date format,
// and whether a confirmed header leads on to the format chooser.
bool mapColumnsIsDateField(int field) { return field == 13 || field == 20; }

// Keeps no rows of its own: rowAt builds each one from the screen's fields() at the time of the
// call, so a changed field shows up after the next reload.
class MapColumnsRowsModel : public TableModel {
  public:
    MapColumnsRowsModel(QObject* parent, const MapColumnsViewController* screen)
        : TableModel(parent), screen_(screen) {}
    int sectionCount() const override { return 1; }
    int rowCountInSection(int section) const override {
        return section == 0 ? static_cast<int>(screen_->fields().size()) : 0;
    }
    TableRow rowAt(IndexPath indexPath) const override {
        const auto& fields = screen_->fields();
        // A path outside the list gives an empty row instead of reading past the vector, which is
        // empty until loading has finished.
        if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= static_cast<int>(fields.size())) return {};
        const ColumnHeaderMapField& f = fields[static_cast<size_t>(indexPath.row)];
        TableRow row;
        row.style = TableRowStyle::Subtitle;
        row.accessory = TableCellAccessoryType::None;
        row.checkable = true;
        row.checked = f.checked;
        row.title = QString::fromStdString(ColumnHeaderMapField::localizedTitleOfField(f.mapToField));
        // Up to three parts joined by two spaces. A label shown as Home, 3 columns and the header
        // Tel give "Home  3 columns  → Tel"; an empty label and a count of 1 are left out, the
        // header part is always there.
        QStringList detail;
        if (f.fieldLabel && !f.fieldLabel->empty())
            detail << QString::fromStdString(ColumnHeaderMapField::localizedFieldLabel(*f.fieldLabel));
        if (f.fieldCount > 1) detail << OldFormat("%d columns", {static_cast<int64_t>(f.fieldCount)});
        QString header = "\u2192 " + QString::fromStdString(f.columnHeader.value_or(std::string()));
        if (f.dateFieldFormat) header += "  (" + QString::fromStdString(*f.dateFieldFormat) + ")";
        detail << header;
        row.detail = detail.join("  ");
        return row;
    }

  private:
    const MapColumnsViewController* screen_;
};

}  // namespace

MapColumnsViewController::MapColumnsViewController() {
    setObjectName("MapColumnsViewController");
    setTitle(OldText("Map Columns"));
}

MapColumnsViewController::~MapColumnsViewController() = default;

void MapColumnsViewController::initView() {
    BaseTableViewController::initView();
    model_ = new MapColumnsRowsModel(this, this);
    tableView()->setObjectName("mapColumnsTableView");
    tableView()->setTableModel(model_);
    tableView()->setRowHeight(kRowHeight);
    messageLabel_ = new QLabel(this);
    messageLabel_->setObjectName("messageLabel");
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setWordWrap(true);
    footerLabel_ = new QLabel(this);
    footerLabel_->setObjectName("footerLabel");
    footerLabel_->setContentsMargins(10, 5, 10, 5);
    // The cast is unchecked, so the base screen's layout has to be a QVBoxLayout. The message goes
    // in at the top with a stretch of 1, which gives it free space while the table is hidden; the
    // footer goes in last.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(0, messageLabel_, 1);
    column->addWidget(footerLabel_);
}

void MapColumnsViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    // Made here on the main thread and copied into the jobs below. They touch the widgets only
    // through main.post, because Qt widgets belong to the main thread.
    const MainQueueContext main(this);
    // Escape cancels Map Columns; Ctrl+Return presses Done once it is enabled.
    setCancelBarButton([this] { cancelAction(); });
    doneItem_ = setDoneBarButton("Done", [this] { doneAction(); });
    // Until the fields have arrived Done would have nothing to hand over. doneAction tests ready_
    // too, since it is public and can be called without the button.
    doneItem_->setEnabled(false);
    messageLabel_->setText(OldText("Waiting"));
    tableView()->hide();
    refreshView();
    // The fields of every phone contact, then the stored headers: off the main thread.
    GlobalQueue::shared().dispatchAsync([this, main] {
        ContactsUtilObject engine;
        std::vector<ColumnHeaderMapField> fields =
            engine.getAllFieldsWithProgressReport([this, main](int32_t total, int32_t done) {
                // Lets through the first of every ten steps and the last one: with a total of 25
                // these are 1, 11, 21 and 25. A total of 0 or less is dropped here, before the
                // division below.
                if (total <= 0 || (done != total && done % 10 != 1)) return;
                // For 11 of 25 this gives "11 / 25" and, on a second line, "44.00%".
                const QString text = QString("%1 / %2\n%3%")
                                         .arg(done)
                                         .arg(total)
                                         .arg(static_cast<double>(static_cast<float>(done) * 100.0f / total), 0, 'f', 2);
                main.post([this, text] { messageLabel_->setText(text); });
            });
        // The stored headers are read in turn with the mapping stores' other
        // work: a Done's choice still waiting for the file is stored before
        // they are read, so the screen never shows the choice it replaced.
        MappingQueue::post([this, main, fields = std::move(fields)]() mutable {
            CustomMapFieldsDB& store = CustomMapFieldsDB::shared();
            for (ColumnHeaderMapField& f : fields) {
                // Every field starts checked, whatever was chosen last time; only the header and
                // the date format are taken from the store below.
                f.checked = true;
                // Looked up by field id and label together, so the same field under two labels
                // keeps two separate headers.
                if (std::optional<ColumnHeaderMapField> stored =
                        store.getMapFieldWithFieldId(f.mapToField, f.fieldLabel)) {
                    f.columnHeader = stored->columnHeader;
                    f.dateFieldFormat = stored->dateFieldFormat;
                }
                // Reached when nothing is stored and also when the stored header is empty. The
                // title Phone with the label Home becomes "Phone (Home)"; without a label the
                // title stands alone. A date field gets the default format along with it, whereas
                // a field with a stored header keeps its stored format, even if that is none.
                if (!f.columnHeader || f.columnHeader->empty()) {
                    const std::string title = ColumnHeaderMapField::localizedTitleOfField(f.mapToField);
                    f.columnHeader = f.fieldLabel && !f.fieldLabel->empty()
                                         ? title + " (" + ColumnHeaderMapField::localizedFieldLabel(*f.fieldLabel) + ")"
                                         : title;
                    if (mapColumnsIsDateField(f.mapToField))
                        f.dateFieldFormat = ColumnHeaderMapField::defaultDateFormat();
                }
            }
            main.post([this, fields = std::move(fields)]() mutable { readFieldsFinish(std::move(fields)); });
        });
    });
}

// Last step of loading, run on the main thread. fields_ is replaced first because the total and
// the model both read it. Setting ready_ opens doneAction, and the progress message makes way for
// the table.
void MapColumnsViewController::readFieldsFinish(std::vector<ColumnHeaderMapField> fields) {
    fields_ = std::move(fields);
    totalColumns_ = 0;
    for (const ColumnHeaderMapField& f : fields_) totalColumns_ += f.checked ? f.fieldCount : 0;
    ready_ = true;
    messageLabel_->hide();
    tableView()->show();
    model_->reload();
    tableView()->reloadData();
    doneItem_->setEnabled(true);
    // Set again so that the bar shows the item enabled.
    navigationItem().setRightBarButtonItem(doneItem_);
    refreshView();
}

void MapColumnsViewController::refreshView() {
    footerLabel_->setText(OldFormat("Total %d columns", {static_cast<int64_t>(totalColumns_)}));
}

void MapColumnsViewController::selectFieldAt(int row) {
    if (row < 0 || row >= static_cast<int>(fields_.size())) return;
    ColumnHeaderMapField& f = fields_[static_cast<size_t>(row)];
    f.checked = !f.checked;
    // f.checked has already been flipped, so its new value picks the sign. This keeps the total
    // equal to the sum over the checked fields without a recount: unchecking a field of 3 columns
    // takes 12 to 9, and checking it again brings back 12.
    totalColumns_ += f.checked ? f.fieldCount : -f.fieldCount;
    model_->reload();
    tableView()->reloadData();
    refreshView();
}

// The state passed in is ignored; the field's own mark is flipped instead, by the same method that
// can be called directly with a row.
void MapColumnsViewController::didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool) {
    selectFieldAt(indexPath.row);
}

void MapColumnsViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    editHeaderAt(indexPath.row);
}

void MapColumnsViewController::editHeaderAt(int row) {
    if (row < 0 || row >= static_cast<int>(fields_.size())) return;
    // Kept for the format pick: the chooser reports only an index into the formats, not the row it
    // was opened for.
    selectedRow_ = row;
    InputTextAlertView alert(OldText("Enter column header"),
                             QString::fromStdString(fields_[static_cast<size_t>(row)].columnHeader.value_or("")),
                             QString());
    const MainQueueContext main(this);
    // No text is refused, as an empty header is a valid answer here.
    alert.onCheckText = [](const QString&) { return true; };
    alert.onEnterText = [this, main, row](const QString& text) {
        // The alert can outlast this screen, so alive() is asked before any member is touched. The
        // row is measured against the list again because the answer comes later than the tap.
        if (!main.alive() || row >= static_cast<int>(fields_.size())) return;
        ColumnHeaderMapField& f = fields_[static_cast<size_t>(row)];
        // A text of spaces only trims down to an empty header, which also drops the date format
        // and skips the chooser.
        const std::string header = text.trimmed().toStdString();
        f.columnHeader = header;
        if (header.empty()) f.dateFieldFormat.reset();
        model_->reload();
        tableView()->reloadData();
        // A date field's format is chosen once its header is confirmed.
        if (!header.empty() && mapColumnsIsDateField(f.mapToField)) chooseDateFormatFor(row);
    };
    alert.show(this);
}

void MapColumnsViewController::chooseDateFormatFor(int row) {
    NavigationController* nav = navigationController();
    // Without a navigation controller the chooser cannot be pushed; the new header stays and the
    // date format is left as it was.
    if (nav == nullptr || row < 0 || row >= static_cast<int>(fields_.size())) return;
    const ColumnHeaderMapField& f = fields_[static_cast<size_t>(row)];
    auto* chooser = new ChooseAnItemViewController();
    chooser->setDelegate(this);
    chooser->setTitle(QString::fromStdString(f.columnHeader.value_or(std::string())));
    chooser->messageInHeader = OldText("Please choose the date format.");
    // Both lists are filled in the order of allDateFormats(), so the index the chooser reports can
    // be looked up in that same list later.
    for (const std::string& format : ColumnHeaderMapField::allDateFormats()) {
        chooser->items.push_back(QString::fromStdString(format));
        chooser->localizedItems.push_back({QString::fromStdString(format), QString()});
    }
    if (f.dateFieldFormat) chooser->itemValue = QString::fromStdString(*f.dateFieldFormat);
    nav->setNavigationBarHidden(false);
    nav->pushViewController(chooser, true);
}

void MapColumnsViewController::chooseAnItemViewControllerSelectItemIndex(ChooseAnItemViewController& chooser,
                                                                          int index) {
    // The chooser leaves the stack at once; the pick goes to the edited field.
    if (NavigationController* nav = navigationController()) {
        // Works on a copy of the stack and removes the chooser by its address, wherever it stands,
        // then sets the remaining screens without animation. Nothing further down uses the
        // chooser.
        std::vector<Screen*> stack = nav->viewControllers();
        std::erase(stack, static_cast<Screen*>(&chooser));
        nav->setViewControllers(stack, false);
    }
    const std::vector<std::string> formats = ColumnHeaderMapField::allDateFormats();
    // selectedRow_ is -1 until a header has been edited. If either index is out of range the
    // format stays as it was, and the table is simply reloaded.
    if (selectedRow_ >= 0 && selectedRow_ < static_cast<int>(fields_.size()) && index >= 0 &&
        index < static_cast<int>(formats.size()))
        fields_[static_cast<size_t>(selectedRow_)].dateFieldFormat = formats[static_cast<size_t>(index)];
    model_->reload();
    tableView()->reloadData();
}

void MapColumnsViewController::doneAction() {
    if (!ready_) return;
    // 254 columns pass and 255 are refused, with the screen left open for changes. Only checked
    // fields count here, yet the unchecked ones are stored and handed on too, with their mark.
    if (totalColumns_ > kMostColumns) {
        showAlert(QString(), OldText(kTooManyColumns));
        return;
    }
    // The choice is stored off the main thread, as one transaction in turn
    // with the other mapping-store writes (a second Done's choice follows
    // this one whole); the list goes to the delegate at once.
    MappingQueue::post([fields = fields_] { CustomMapFieldsDB::shared().replaceAllCustomMapFields(fields); });
    // The queued job has its own copy of the fields, so it does not need this screen to stay alive
    // after the delegate has been told.
    if (delegate_) delegate_->mapColumnsViewControllerDoneWithMapFields(*this, fields_);
}

// Edits have changed only fields_ up to this point, so there is nothing in the store to undo.
void MapColumnsViewController::cancelAction() {
    if (delegate_) delegate_->mapColumnsViewControllerDoCancel(*this);
}
