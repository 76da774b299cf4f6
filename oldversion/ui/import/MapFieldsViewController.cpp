/*
 * Lists the columns of the chosen file and lets the user answer, one column at a time, what each
 * maps to. The headers and a sample row are read on the global queue and handed back to the main
 * thread. Choosing a row starts a FieldsMapProcess; each answer in a pushed chooser moves it on,
 * and its end copies the result into the column. That mapping is stored on MappingQueue, after
 * which columns still unmapped may take theirs from the store. Done waits until no store is under
 * way.
 */
#include "oldversion/ui/import/MapFieldsViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "oldversion/engine/mapping/CustomLabelsDB.h"
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"
#include "oldversion/engine/mapping/FieldsMapUtil.h"
#include "oldversion/engine/mapping/ImportWithFieldsMap.h"
#include "oldversion/engine/mapping/MappingQueue.h"
#include "oldversion/ui/ChooseAnItemViewController.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/import/ImportTableStyle.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/native/TestGate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"

namespace {

// The associated date: as a field, and as the value kind of a field.
constexpr int kAssociatedDateField = 20;
constexpr int kAssociatedDateValue = 6;

TestGate mapFieldsStoreGate;

// The label questions' custom labels without a store call on the main
// thread: a question starts with none (the screen reads them on the mapping
// queue and hands them in once read), and a label typed or deleted is
// written there, in turn with the mappings stored.
class QueuedLabelSource : public FieldsMapLabelSource {
  public:
    std::vector<std::string> getAllLabelsWithType(int) override { return {}; }
    // Label and type are captured by value: the task runs later, when the caller's string may be
    // gone.
    void addCustomLabel(const std::string& label, int type) override {
        MappingQueue::post([label, type] { CustomLabelsDB::shared().addCustomLabel(label, type); });
    }
    void removeCustomLabel(const std::string& label, int type) override {
        MappingQueue::post([label, type] { CustomLabelsDB::shared().removeCustomLabel(label, type); });
    }
};

// The columns: header over the first row's value, and what the column maps to.
class MapFieldsModel : public TableModel {
  public:
    MapFieldsModel(QObject* parent, const std::vector<ColumnHeaderMapField>& headers,
                   const std::vector<std::string>& values)
        : TableModel(parent), headers_(headers), values_(values) {}
    int sectionCount() const override { return 1; }
    int rowCountInSection(int section) const override {
        return section == 0 ? static_cast<int>(headers_.size()) : 0;
    }
    TableRow rowAt(IndexPath indexPath) const override {
        if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= static_cast<int>(headers_.size()))
            return {};
        const size_t i = static_cast<size_t>(indexPath.row);
        const ColumnHeaderMapField& f = headers_[i];
        TableRow row;
        row.style = TableRowStyle::Subtitle;
        // The sample row can be shorter than the headers: with 5 headers and 3 values, the columns
        // at 3 and 4 show no value.
        const QString value = i < values_.size() ? QString::fromStdString(values_[i]) : QString();
        row.title = QString::fromStdString(f.columnHeader.value_or(std::string())) + "  \u2192  " + mappedTitle(f);
        row.detail = value;
        const QString detail = mappedDetail(f);
        // A value "1980" with the detail "Birthday" reads as both with an arrow between; without a
        // value the detail stands alone, with no arrow.
        if (!detail.isEmpty()) row.detail = value.isEmpty() ? detail : value + "  \u2192  " + detail;
        return row;
    }
    // mapType picks the text: 0 is not mapped yet, 1 a field, 2 a field's label, and whatever is
    // left counts as a field's value.
    static QString mappedTitle(const ColumnHeaderMapField& f) {
        switch (f.mapType) {
            case 0: return OldText("Map to ...");
            case 1: return QString::fromStdString(ColumnHeaderMapField::localizedTitleOfField(f.mapToField));
            case 2: return OldText("Field Label");
            default: return OldText("Field Value");
        }
    }
    // The format is treated differently by kind. For the associated date, the label "Birthday"
    // with the format "yyyy" gives "Birthday  (yyyy)"; another field that has a format shows the
    // format in place of its label.
    static QString mappedDetail(const ColumnHeaderMapField& f) {
        const QString format = f.dateFieldFormat ? QString::fromStdString(*f.dateFieldFormat) : QString();
        // An associated date shows its label or value kind and its date format.
        auto withFormat = [&format](const QString& text) {
            if (format.isEmpty()) return text;
            return text.isEmpty() ? format : text + "  (" + format + ")";
        };
        if (f.mapType == 2) return QString::fromStdString(ColumnHeaderMapField::localizedTitleOfFieldLabel(f.mapToFieldLabel));
        if (f.mapType == 3) {
            const QString kind = QString::fromStdString(ColumnHeaderMapField::localizedTitleOfFieldValue(f.mapToFieldValue));
            return f.mapToFieldValue == kAssociatedDateValue ? withFormat(kind) : kind;
        }
        if (f.mapType != 1) return QString();
        const QString label =
            f.fieldLabel ? QString::fromStdString(ColumnHeaderMapField::localizedFieldLabel(*f.fieldLabel)) : QString();
        if (f.mapToField == kAssociatedDateField) return withFormat(label);
        return format.isEmpty() ? label : format;
    }

  private:
    // References to the screen's own vectors, not copies. The screen changes them in place on the
    // main thread, and must then reload the model and the table, as refreshView does.
    const std::vector<ColumnHeaderMapField>& headers_;
    const std::vector<std::string>& values_;
};

}  // namespace

MapFieldsViewController::MapFieldsViewController() { setObjectName("MapFieldsViewController"); }

MapFieldsViewController::~MapFieldsViewController() = default;

void MapFieldsViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle(OldText("Map Fields"));
    const MainQueueContext main(this);
    // Escape cancels Map Fields; Ctrl+Return presses Done once it is enabled.
    setCancelBarButton([this] { cancelAction(); });
    doneItem_ = setDoneBarButton("Done", [this] { doneAction(); });
    doneItem_->setEnabled(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Both vectors are still empty here; readColumnHeadersFinish fills the same objects, so the
    // model's references stay good.
    model_ = new MapFieldsModel(this, columnHeaders_, rowCellValues_);
    table_ = new TableView(this);
    table_->setObjectName("myTableView");
    table_->setTableModel(model_);
    table_->setDelegate(this);
    table_->setRowHeight(kRowHeight);
    styleImportTable(table_);
    // Table and message share the layout with equal stretch and take turns: the message shows
    // until readColumnHeadersFinish finds columns to list.
    table_->hide();
    column->addWidget(table_, 1);
    messageLabel_ = new QLabel(OldText("Waiting"), this);
    messageLabel_->setObjectName("messageLabel");
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setWordWrap(true);
    column->addWidget(messageLabel_, 1);

    // readColumnHeadersBackground: the headers with their stored mappings and
    // the first row that has a value.
    const std::string path = dataFilePath_, root = unzipRootPath_;
    // The task works on its own copies of the paths and of the folder pointer, so it reads no
    // member of the screen away from the main thread.
    GlobalQueue::shared().dispatchAsync([this, main, path, root, work = workFolder_] {
        std::vector<ColumnHeaderMapField> headers;
        std::vector<std::string> row;
        ImportWithFieldsMap importer(path, root, {});
        if (work) importer.workFolderPath = work->path();
        FieldsMapError error;
        if (importer.readColumnHeaders(headers, error) == 0) {
            // A result of 1 is a row to show, 0 means go on unless that was the last row, and any
            // other result ends the search. Results 0, 0, 1 therefore take the third row read.
            for (;;) {
                std::vector<std::string> values;
                const int32_t r = importer.readARow(values, error);
                if (r == 1) {
                    row = std::move(values);
                    break;
                }
                if (r != 0 || importer.importIsLastRow()) break;
            }
        }
        // Reached on each way out of the reading above, also when the headers could not be read.
        importer.readEnd();
        // Without a sample row the headers are dropped too, so a file with headers alone ends at
        // the "No rows" message.
        if (row.empty()) headers.clear();
        main.post([this, headers, row] { readColumnHeadersFinish(headers, row); });
    });
}

void MapFieldsViewController::themeDidChanged() {
    BaseViewController::themeDidChanged();
    styleImportTable(table_);
}

// Runs on the main thread, posted by the reading task. The two vectors are replaced before
// refreshView, which builds the rows and Done's state from them.
void MapFieldsViewController::readColumnHeadersFinish(std::vector<ColumnHeaderMapField> headers,
                                                      std::vector<std::string> row) {
    columnHeaders_ = std::move(headers);
    rowCellValues_ = std::move(row);
    listed_ = true;
    if (!columnHeaders_.empty()) {
        messageLabel_->hide();
        table_->show();
    } else {
        messageLabel_->setText(OldText("No rows"));
    }
    refreshView();
}

// One mapped column is enough for Done; the others may stay unmapped.
bool MapFieldsViewController::doneEnabled() const {
    for (const ColumnHeaderMapField& f : columnHeaders_)
        if (f.mapType != 0) return true;
    return false;
}

// To be called after every change to the columns, since neither the rows nor Done's state follow
// them by themselves.
void MapFieldsViewController::refreshView() {
    model_->reload();
    table_->reloadData();
    if (doneItem_) doneItem_->setEnabled(doneEnabled());
    navigationItem().setRightBarButtonItem(doneItem_);
}

void MapFieldsViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) { selectRow(indexPath.row); }

// Starts the questions from the column's present mapping; a process still held from an earlier row
// is dropped. selectedRow_ must stay set until the last answer, because ask and chooseAnItem find
// the column through it.
void MapFieldsViewController::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(columnHeaders_.size())) return;
    selectedRow_ = row;
    process_ = std::make_unique<FieldsMapProcess>(columnHeaders_[static_cast<size_t>(row)],
                                                  std::make_shared<QueuedLabelSource>());
    ask();
}

// Puts the process's current question in a new chooser. selectRow calls it for the first question
// and chooseAnItem for each one that follows.
void MapFieldsViewController::ask() {
    NavigationController* nav = navigationController();
    if (!nav || !process_) return;
    // The question in the shared chooser: the prompt over the items (the
    // current answer ticked), then the custom labels with a line for a new one.
    auto* chooser = new ChooseAnItemViewController();
    chooser->setDelegate(this);
    chooser->setTitle(
        QString::fromStdString(columnHeaders_[static_cast<size_t>(selectedRow_)].columnHeader.value_or("")));
    chooser->messageInHeader = QString::fromStdString(process_->getPromptText());
    const std::vector<std::string>& values = process_->getItems();
    // When the process has no localized texts, its plain values are shown instead; the chooser's
    // items get the plain values either way.
    const std::vector<std::string>& shown =
        process_->getLocalizedItems().empty() ? values : process_->getLocalizedItems();
    for (const std::string& item : shown) chooser->localizedItems.push_back({QString::fromStdString(item), QString()});
    for (const std::string& item : values) chooser->items.push_back(QString::fromStdString(item));
    chooser->itemInex = process_->getItemIndex();
    if (process_->getItemValue()) chooser->itemValue = QString::fromStdString(*process_->getItemValue());
    // Whether the list exists decides, not whether it holds anything: it starts empty with
    // QueuedLabelSource, and the user can still add a label.
    if (const auto& custom = process_->getCustomItems()) {
        std::vector<QString> labels;
        for (const std::string& label : *custom) labels.push_back(QString::fromStdString(label));
        chooser->customItems = std::move(labels);
        chooser->allowCustomAdd = true;
        chooser->allowCustomDelete = true;
    }
    chooser->hideNavigationBar = hideNavigationBar_;
    chooser_ = chooser;
    // Each chooser gets its own number, so that labels read late cannot land in a later question:
    // a read begun for question 4 is dropped by customLabelsRead once question 5 is asked.
    const int question = ++question_;
    nav->pushViewController(chooser, true);
    if (!process_->getCustomItems()) return;
    // The question's custom labels, read behind the writes asked before it (a
    // label typed for the previous column is among them).
    const int type = FieldsMapProcess::customLabelTypeOfStatus(process_->status);
    const MainQueueContext main(this);
    // The label type was worked out before posting because process_ belongs to the main thread and
    // may have moved on, or gone, when this runs.
    MappingQueue::post([this, main, type, question] {
        std::vector<std::string> labels = CustomLabelsDB::shared().getAllLabelsWithType(type);
        main.post([this, question, labels = std::move(labels)]() mutable {
            customLabelsRead(question, std::move(labels));
        });
    });
}

void MapFieldsViewController::customLabelsRead(int question, std::vector<std::string> labels) {
    // Only for the question still asked, whose chooser still shows.
    if (question != question_ || !process_ || !chooser_) return;
    std::vector<QString> shown;
    for (const std::string& label : labels) shown.push_back(QString::fromStdString(label));
    // Process and chooser get the same labels in the same order. The chooser reports a label by
    // its index alone, so a difference between the lists would pick or delete the wrong one.
    process_->setCustomItems(std::move(labels));
    chooser_->customItems = std::move(shown);
    chooser_->refreshView();
}

void MapFieldsViewController::chooseAnItemViewControllerSelectItemIndex(ChooseAnItemViewController&, int index) {
    chooseAnItem(index, -1, std::string());
}

void MapFieldsViewController::chooseAnItemViewControllerSelectCustomItemIndex(ChooseAnItemViewController&,
                                                                              int index) {
    chooseAnItem(-1, index, std::string());
}

void MapFieldsViewController::chooseAnItemViewControllerAddCustomItem(ChooseAnItemViewController&,
                                                                      const QString& text) {
    chooseAnItem(-1, -1, text.toStdString());
}

// Leaves the question open, unlike the other answers. The index is checked against the process's
// list, and false means that nothing was removed.
bool MapFieldsViewController::chooseAnItemViewControllerRemoveCustomItemIndex(ChooseAnItemViewController&,
                                                                              int index) {
    if (!process_) return false;
    const auto& custom = process_->getCustomItems();
    if (!custom || index < 0 || index >= static_cast<int>(custom->size())) return false;
    process_->removeCustomItemIndex(index);
    return true;
}

// Takes an answer in one of three forms, the unused ones being -1 or empty: the third listed item
// arrives as (2, -1, ""), the first custom label as (-1, 0, ""). It then either asks the next
// question or writes the finished mapping into the column.
void MapFieldsViewController::chooseAnItem(int itemIndex, int customItemIndex, const std::string& customItemNew) {
    if (!process_ || selectedRow_ < 0) return;
    NavigationController* nav = navigationController();
    if (nav && chooser_) {
        std::vector<Screen*> stack = nav->viewControllers();
        // The answered chooser is taken off only if it is on top, and without animation. The next
        // question is then pushed over this screen, so choosers don't pile up over several
        // questions.
        if (!stack.empty() && stack.back() == chooser_.data()) {
            stack.pop_back();
            nav->setViewControllers(stack, false);
        }
    }
    process_->nextWithSelectedItemIndex(itemIndex, customItemIndex, customItemNew);
    if (!process_->isEnd()) {
        ask();
        return;
    }
    // The reference is taken while selectedRow_ still holds the row, and stays valid down to
    // saveMapping because nothing between them resizes columnHeaders_. The copy has to come before
    // process_ is reset, as the mapping is read from the process.
    ColumnHeaderMapField& column = columnHeaders_[static_cast<size_t>(selectedRow_)];
    process_->getMapField().copyTo(column);
    process_.reset();
    selectedRow_ = -1;
    refreshView();
    saveMapping(column);
}

void MapFieldsViewController::saveMapping(const ColumnHeaderMapField& column) {
    // The columns still unmapped now, by position, that may follow it.
    std::vector<std::pair<size_t, std::string>> unmapped;
    // Copied on the main thread, so that the task can look the headers up without touching
    // columnHeaders_.
    for (size_t i = 0; i < columnHeaders_.size(); ++i)
        if (columnHeaders_[i].mapType == 0) unmapped.emplace_back(i, columnHeaders_[i].columnHeader.value_or(""));
    // Counted before the post and taken back in mappingSaved, both on the main thread; doneAction
    // relies on this count.
    ++savesUnderWay_;
    const MainQueueContext main(this);
    // The task holds its data by value; the screen is reached only through
    // `main`, so the mapping is stored even when the screen closed meanwhile.
    MappingQueue::post([main, column, unmapped, gate = mapFieldsStoreGate.current(), this] {
        if (gate) gate();
        std::vector<std::pair<size_t, ColumnHeaderMapField>> found;
        if (column.mapType != 0) {
            CustomMapFieldsDB::shared().addMapField(column, false, false);
            // Mapping Phone 1 also maps Phone 2: the header finds the stored mapping now.
            for (const auto& [i, header] : unmapped) {
                ColumnHeaderMapField f = FieldsMapUtil::getMapFieldFromColumnHeader(header, static_cast<int32_t>(i));
                if (f.mapType != 0) found.emplace_back(i, std::move(f));
            }
        } else {
            // The answers left the column unmapped, so its stored mapping goes as well. No other
            // column is looked up in this case.
            CustomMapFieldsDB::shared().removeMapField(column.columnHeader.value_or(std::string()));
        }
        // Posted even when nothing was found, since mappingSaved must lower the count for a
        // waiting Done to go on.
        main.post([this, found = std::move(found)] { mappingSaved(found); });
    });
}

// Fills in the columns that the store now recognises. Each keeps its own header: a column "Phone
// 2" takes the mapping found for it but not another title.
void MapFieldsViewController::mappingSaved(const std::vector<std::pair<size_t, ColumnHeaderMapField>>& found) {
    --savesUnderWay_;
    // A column mapped by hand meanwhile keeps its own mapping.
    for (const auto& [i, f] : found)
        if (i < columnHeaders_.size() && columnHeaders_[i].mapType == 0) f.copyToExceptColumnHeader(columnHeaders_[i]);
    refreshView();
    // With two stores under way when Done is pressed, the first return lowers the count to 1 and
    // nothing more happens; the second makes it 0 and repeats the Done. doneAction checks again
    // that some column is mapped.
    if (savesUnderWay_ == 0 && doneRequested_) {
        doneRequested_ = false;
        doneAction();
    }
}

// saveMapping takes the gate when it posts, so a gate set here holds only mappings saved
// afterwards. It runs on the mapping queue, before the store is touched.
void MapFieldsViewController::setStoreGateForTesting(std::function<void()> gate) {
    mapFieldsStoreGate.set(std::move(gate));
}

// Both ways out call this before they tell the delegate, so the bar is hidden again whatever the
// delegate then does with the screen.
void MapFieldsViewController::leave() {
    if (hideNavigationBar_)
        if (NavigationController* nav = navigationController()) nav->setNavigationBarHidden(true);
}

void MapFieldsViewController::doneAction() {
    if (!doneEnabled()) return;
    // The columns go once every mapping is stored and the columns that follow it have it.
    if (savesUnderWay_ > 0) {
        doneRequested_ = true;
        return;
    }
    leave();
    if (delegate_) delegate_->mapFieldsViewControllerDoneWithMapFields(*this, columnHeaders_);
}

// Does not wait for stores under way and does not undo them: mappings already answered stay in the
// store although the columns are not handed over.
void MapFieldsViewController::cancelAction() {
    leave();
    if (delegate_) delegate_->mapFieldsViewControllerDoCancel(*this);
}
