/*
 * Constructs the rows of the transition table; the short constructor passes no extra string to the
 * full one, so the fields are set in one place.
 */
#include "oldversion/engine/mapping/FieldsMapStep.h"

#include <utility>

FieldsMapStep::FieldsMapStep(int status_, int selectedItemIndex_,
                             std::optional<std::string> extraString_, int nextStatus_)
    : status(status_),
      selectedItemIndex(selectedItemIndex_),
      extraString(std::move(extraString_)),
      nextStatus(nextStatus_) {}

FieldsMapStep::FieldsMapStep(int status_, int selectedItemIndex_, int nextStatus_)
    : FieldsMapStep(status_, selectedItemIndex_, std::nullopt, nextStatus_) {}
