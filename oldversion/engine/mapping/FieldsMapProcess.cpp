/*
 * Runs the mapping questions as a state machine driven by a table. The constructor copies the
 * mapping, builds the steps and composes the first question; each answer then looks up the next
 * state, is stored in mapField according to the current state, and only after that moves status on
 * and composes again. An answer is an index into the lists of the last compose, so those lists and
 * status must stay in step. Custom labels pass through labels_ in the label states.
 */
#include "oldversion/engine/mapping/FieldsMapProcess.h"

#include <utility>

#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/mapping/CustomLabelsDB.h"

namespace {

// The label kind (ColumnHeaderMapField) of label states 4..11.
int labelKindOfStatus(int status) {
    // Kinds follow the states in order except for one swap: state 8 (associated date) is kind 5
    // and state 9 (related name) is kind 4.
    static const int kKinds[] = {0, 1, 2, 3, 5, 4, 6, 7};
    return status >= 4 && status <= 11 ? kKinds[status - 4] : -1;
}

std::string text(const char* key) {
    return MyTranslationHelper::shared().localizedStringForKey(key);
}

// Keeps the order and length of labelsOfKind, so an index picked in the translated list finds the
// stored word in items.
std::vector<std::string> localizedLabelsOfKind(int kind) {
    std::vector<std::string> words;
    for (const std::string& word : ColumnHeaderMapField::labelsOfKind(kind)) {
        words.push_back(ColumnHeaderMapField::localizedFieldLabel(word));
    }
    return words;
}

// Holds no state of its own: separate instances work on the same shared database.
class StoreLabelSource : public FieldsMapLabelSource {
  public:
    std::vector<std::string> getAllLabelsWithType(int type) override {
        return CustomLabelsDB::shared().getAllLabelsWithType(type);
    }
    void addCustomLabel(const std::string& label, int type) override {
        CustomLabelsDB::shared().addCustomLabel(label, type);
    }
    void removeCustomLabel(const std::string& label, int type) override {
        CustomLabelsDB::shared().removeCustomLabel(label, type);
    }
};

}  // namespace

std::shared_ptr<FieldsMapLabelSource> FieldsMapLabelSource::store() {
    return std::make_shared<StoreLabelSource>();
}

// A null source is replaced by the store, so the other methods use labels_ without a check.
FieldsMapProcess::FieldsMapProcess(const std::optional<ColumnHeaderMapField>& field,
                                   std::shared_ptr<FieldsMapLabelSource> labels)
    : mapField(ColumnHeaderMapField::initWithColumnHeaderNoMapped(std::string())),
      labels_(labels ? std::move(labels) : FieldsMapLabelSource::store()) {
    if (field) field->copyTo(mapField);
    // Taken before any answer can change mapField.mapType; compose needs the type the column came
    // with.
    startMapType_ = mapField.mapType;
    buildSteps();
    compose();
}

void FieldsMapProcess::buildSteps() {
    // Each row is state, choice, next state, and the first match wins, so the exact choices of a
    // state must stand before its kAnyItem row. In state 1, choice 14 leads to 4, while choice 5
    // falls through to the any-item row and ends at 13. With that row moved up, no label question
    // would follow a field.
    static const int kTable[][3] = {{0, 0, 13},
                                    {0, 1, 1},
                                    {0, 2, 2},
                                    {0, 3, 3},
                                    {1, 14, 4},
                                    {1, 15, 5},
                                    {1, 16, 6},
                                    {1, 17, 7},
                                    {1, 18, 7},
                                    {1, 21, 10},
                                    {1, 22, 10},
                                    {1, 19, 9},
                                    {1, 23, 11},
                                    {1, 24, 11},
                                    {1, 25, 11},
                                    {1, 26, 11},
                                    {1, 27, 11},
                                    {1, 28, 11},
                                    {1, 13, 12},
                                    {1, 20, 8},
                                    {1, FieldsMapStep::kAnyItem, 13},
                                    {4, FieldsMapStep::kAnyItem, 13},
                                    {5, FieldsMapStep::kAnyItem, 13},
                                    {6, FieldsMapStep::kAnyItem, 13},
                                    {7, FieldsMapStep::kAnyItem, 13},
                                    {12, FieldsMapStep::kAnyItem, 13},
                                    {8, FieldsMapStep::kAnyItem, 12},
                                    {9, FieldsMapStep::kAnyItem, 13},
                                    {10, FieldsMapStep::kAnyItem, 13},
                                    {11, FieldsMapStep::kAnyItem, 13},
                                    {2, FieldsMapStep::kAnyItem, 13},
                                    {3, 6, 12},
                                    {3, FieldsMapStep::kAnyItem, 13}};
    steps.clear();
    for (const auto& row : kTable) {
        steps.push_back(FieldsMapStep::fieldsMapStepWithStatus(row[0], row[1], row[2]));
    }
}

// The order must follow states 4..11. The -1 is what removeCustomItemIndex and setCustomItems use
// to refuse other states.
int FieldsMapProcess::customLabelTypeOfStatus(int status) {
    static const int kTypes[] = {CustomLabelsDB::kPhone,
                                 CustomLabelsDB::kEmail,
                                 CustomLabelsDB::kURL,
                                 CustomLabelsDB::kInstantMessage,
                                 CustomLabelsDB::kAssociatedDate,
                                 CustomLabelsDB::kRelatedName,
                                 CustomLabelsDB::kSocialProfile,
                                 CustomLabelsDB::kAddress};
    return status >= 4 && status <= 11 ? kTypes[status - 4] : -1;
}

void FieldsMapProcess::compose() {
    // Cleared for each question, so custom labels are present in label states alone.
    customItems.reset();
    switch (status) {
        case kMapType:
            promptText = text("Please choose the map type.");
            // States 0..3 fill just the translated list: their answer is stored as the index
            // itself, so no words are needed in items.
            localizedItems = ColumnHeaderMapField::allLocalizedMapTypes();
            itemIndex = mapField.mapType;
            break;
        case kField:
            promptText = text("Please choose the field.");
            localizedItems = ColumnHeaderMapField::allLocalizedTitleOfFields();
            // mapField.mapType already holds the new answer here, so the type from the start is
            // compared.
            itemIndex = startMapType_ == kMapTypeField ? mapField.mapToField : -1;
            break;
        case kFieldLabel:
            promptText = text("Please choose the field.");
            localizedItems = ColumnHeaderMapField::allLocalizedTitleOfFieldLabels();
            itemIndex = startMapType_ == kMapTypeFieldLabel ? mapField.mapToFieldLabel : -1;
            break;
        case kFieldValue:
            promptText = text("Please choose the field.");
            localizedItems = ColumnHeaderMapField::allLocalizedTitleOfFieldValues();
            itemIndex = startMapType_ == kMapTypeFieldValue ? mapField.mapToFieldValue : -1;
            break;
        case kDateFormat:
            promptText = text("Please choose the date format.");
            items = ColumnHeaderMapField::allDateFormats();
            localizedItems = items;
            // Formats and labels are preselected by value, as the mapping stores their text and
            // not a position.
            itemValue = mapField.dateFieldFormat;
            break;
        case kEnd:
            break;
        default: {
            const int kind = labelKindOfStatus(status);
            if (kind < 0) break;
            promptText = text("Please choose the label.");
            items = ColumnHeaderMapField::labelsOfKind(kind);
            localizedItems = localizedLabelsOfKind(kind);
            customItems = labels_->getAllLabelsWithType(customLabelTypeOfStatus(status));
            itemValue = mapField.fieldLabel;
            break;
        }
    }
}

void FieldsMapProcess::nextWithSelectedItemIndex(int item, int customItem,
                                                 const std::string& customItemNew) {
    // A choice without a row in the table ends the questions.
    int next = kEnd;
    for (const FieldsMapStep& step : steps) {
        if (step.matches(status, item)) {
            next = step.nextStatus;
            break;
        }
    }
    // An answer that leads straight to the end has no label or format question after it, so values
    // of the former mapping are dropped. Otherwise they stay and serve as the preselection: a
    // phone column labelled "work" loses the label when mapped to choice 1, but keeps it for the
    // label question when mapped to e-mail (15).
    auto clearLabelAndFormatAtEnd = [&] {
        if (next == kEnd) {
            mapField.fieldLabel.reset();
            mapField.dateFieldFormat.reset();
        }
    };
    switch (status) {
        case kMapType:
            mapField.mapType = item;
            break;
        case kField:
            mapField.mapToField = item;
            clearLabelAndFormatAtEnd();
            break;
        case kFieldLabel:
            mapField.mapToFieldLabel = item;
            clearLabelAndFormatAtEnd();
            break;
        case kFieldValue:
            mapField.mapToFieldValue = item;
            clearLabelAndFormatAtEnd();
            break;
        case kDateFormat:
            // An index out of range keeps the former format, and the process still moves on.
            if (item >= 0 && static_cast<size_t>(item) < items.size()) {
                mapField.dateFieldFormat = items[static_cast<size_t>(item)];
            }
            break;
        case kEnd:
            break;
        default:  // label states
            // A built-in label goes before a custom one, and that before a new one, so the caller
            // passes negative indexes for the kinds not chosen. With no choice at all the former
            // label stays.
            if (item >= 0) {
                if (static_cast<size_t>(item) < items.size()) {
                    mapField.fieldLabel = items[static_cast<size_t>(item)];
                }
            } else if (customItem >= 0) {
                if (customItems && static_cast<size_t>(customItem) < customItems->size()) {
                    mapField.fieldLabel = (*customItems)[static_cast<size_t>(customItem)];
                }
            } else if (!customItemNew.empty()) {
                mapField.fieldLabel = customItemNew;
                labels_->addCustomLabel(customItemNew, customLabelTypeOfStatus(status));
            }
            // Of the label states, the associated date goes on to the format question and so keeps
            // its format; the others end here.
            if (next == kEnd) mapField.dateFieldFormat.reset();
            break;
    }
    // Moves on last, because the code above reads status and the lists that compose replaces.
    status = next;
    compose();
}

void FieldsMapProcess::removeCustomItemIndex(int n) {
    if (!customItems || n < 0 || static_cast<size_t>(n) >= customItems->size()) return;
    const int type = customLabelTypeOfStatus(status);
    if (type < 0) return;
    // The store is told first: the label is read out of the list, and the erase below removes it
    // there.
    labels_->removeCustomLabel((*customItems)[static_cast<size_t>(n)], type);
    customItems->erase(customItems->begin() + n);
}

void FieldsMapProcess::setCustomItems(std::vector<std::string> labels) {
    // Labels that arrive outside a label question are dropped. Between two label states no
    // difference is seen, so the caller must match them to the current question.
    if (customLabelTypeOfStatus(status) < 0) return;
    customItems = std::move(labels);
}
