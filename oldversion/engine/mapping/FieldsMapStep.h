// One row of the transition table of FieldsMapProcess: in state `status`, the
// choice `selectedItemIndex` (kAnyItem: any choice) leads to `nextStatus`.
#pragma once

#include <optional>
#include <string>

class FieldsMapStep {
  public:
    static constexpr int kAnyItem = 99999;

    int status = 0;
    int selectedItemIndex = 0;
    std::optional<std::string> extraString;  // no step of the table sets it
    int nextStatus = 0;

    FieldsMapStep() = default;
    FieldsMapStep(int status, int selectedItemIndex, std::optional<std::string> extraString,
                  int nextStatus);
    FieldsMapStep(int status, int selectedItemIndex, int nextStatus);

    static FieldsMapStep fieldsMapStepWithStatus(int status, int selectedItemIndex,
                                                 std::optional<std::string> extraString,
                                                 int nextStatus) {
        return FieldsMapStep(status, selectedItemIndex, std::move(extraString), nextStatus);
    }
    static FieldsMapStep fieldsMapStepWithStatus(int status, int selectedItemIndex,
                                                 int nextStatus) {
        return FieldsMapStep(status, selectedItemIndex, nextStatus);
    }

    // True when the step applies to this state and choice.
    bool matches(int currentStatus, int item) const {
        return status == currentStatus &&
               (selectedItemIndex == kAnyItem || selectedItemIndex == item);
    }
};
