// The questions that map one file column, one after the other: the map type
// (state 0), then the field, label kind or value kind (1, 2, 3), then where
// the field needs it its label (4 phone, 5 e-mail, 6 URL, 7 instant message,
// 8 associated date, 9 related name, 10 social profile, 11 address) and date
// format (12), until the end (13). The process edits a copy of the column's
// mapping; for each state it offers a prompt, the items to choose from and the
// preselection, and takes the user's choice (nextWithSelectedItemIndex).
// Label states also offer the user's custom labels, newest first; a new label
// typed there is stored, and one can be deleted. They come from, and go to,
// the process's label source: by default CustomLabelsDB itself, called on the
// process's thread; a screen gives a source that leaves the store to its
// background queue and hands the labels in once read (setCustomItems).
//
//   0 --none--> 13
//   0 --field--> 1 --phone/e-mail/URL/IM/related/social/address part--> 4..11 --> 13
//                1 --birthday--> 12 --> 13
//                1 --associated date--> 8 --> 12 --> 13
//                1 --other fields--> 13
//   0 --label of a field--> 2 --> 13
//   0 --value of a field--> 3 --associated date--> 12 --> 13,  3 --other--> 13
//
// States only move forward. Used by one thread (the Map Fields screen's).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/mapping/FieldsMapStep.h"

// Where the custom labels of a label question come from, and where a label
// typed or deleted there goes (types as in CustomLabelsDB).
class FieldsMapLabelSource {
  public:
    virtual ~FieldsMapLabelSource() = default;
    // The labels of a type, newest first.
    virtual std::vector<std::string> getAllLabelsWithType(int type) = 0;
    virtual void addCustomLabel(const std::string& label, int type) = 0;
    virtual void removeCustomLabel(const std::string& label, int type) = 0;

    // CustomLabelsDB::shared(), called directly.
    static std::shared_ptr<FieldsMapLabelSource> store();
};

class FieldsMapProcess {
  public:
    enum Status : int {
        kMapType = 0,
        kField = 1,
        kFieldLabel = 2,
        kFieldValue = 3,
        kPhoneLabel = 4,
        kEmailLabel = 5,
        kURLLabel = 6,
        kIMLabel = 7,
        kDateLabel = 8,
        kRelatedNameLabel = 9,
        kSocialProfileLabel = 10,
        kAddressLabel = 11,
        kDateFormat = 12,
        kEnd = 13,
    };

    // A process on a copy of the mapping (a new unmapped record with an empty
    // header when none is given), in state 0 with its prompt and items.
    explicit FieldsMapProcess(
        const std::optional<ColumnHeaderMapField>& mapField = std::nullopt,
        std::shared_ptr<FieldsMapLabelSource> labels = FieldsMapLabelSource::store());

    // Sets prompt, items and preselection for the current state.
    void compose();
    // Applies a choice: item (index into the shown items, or negative), custom
    // item (index into the custom labels, or negative) or a new custom label
    // (empty for none); moves to the next state and composes it.
    void nextWithSelectedItemIndex(int item, int customItem, const std::string& customItemNew);
    // Deletes the custom label at n from the store and from the offered list;
    // ignored when n is not a position of that list.
    void removeCustomItemIndex(int n);
    // The custom labels of the current label question, read after it was
    // composed (by a source that reads elsewhere); ignored in other states.
    void setCustomItems(std::vector<std::string> labels);

    // The custom label type of a label state (CustomLabelsDB), -1 for others.
    static int customLabelTypeOfStatus(int status);

    bool isEnd() const { return status == kEnd; }
    const ColumnHeaderMapField& getMapField() const { return mapField; }
    const std::string& getPromptText() const { return promptText; }
    const std::vector<std::string>& getItems() const { return items; }
    const std::optional<std::vector<std::string>>& getCustomItems() const { return customItems; }
    const std::vector<std::string>& getLocalizedItems() const { return localizedItems; }
    const ColumnHeaderMapField::OptionalText& getItemValue() const { return itemValue; }
    // The item checked when the question shows; -1 for none: a field, label
    // or value-kind question checks the column's answer only when the column
    // was mapped that way when the process began, so that no answer is taken
    // for the person's (Return on a checked row would keep it).
    int getItemIndex() const { return itemIndex; }

    int status = kMapType;
    int itemIndex = 0;
    ColumnHeaderMapField mapField;
    std::vector<FieldsMapStep> steps;
    std::string promptText;
    std::vector<std::string> localizedItems;
    std::vector<std::string> items;
    std::optional<std::vector<std::string>> customItems;
    ColumnHeaderMapField::OptionalText itemValue;

  private:
    void buildSteps();

    // The first question's answers (ColumnHeaderMapField::mapType) that lead
    // to the field, field-label and field-value questions.
    static constexpr int kMapTypeField = 1;
    static constexpr int kMapTypeFieldLabel = 2;
    static constexpr int kMapTypeFieldValue = 3;
    // The column's map type when the process began.
    int startMapType_ = 0;

    std::shared_ptr<FieldsMapLabelSource> labels_;
};
