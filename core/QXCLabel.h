// The label of a labeled value: its kind, the machine key and the shown text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/QXCLabelText.h"

// Kind codes of labeled values; the kind tells which list of a contact an entry
// belongs to.
enum QXLabelType : int32_t {
    QXLabelTypePhone = 0,
    QXLabelTypeEmail = 1,
    QXLabelTypePostalAddress = 2,
    QXLabelTypeUrl = 3,
    QXLabelTypeRelatedName = 4,
    QXLabelTypeSocialProfile = 5,
    QXLabelTypeIMAddress = 6,
    QXLabelTypeDate = 7,
};

class QXCLabel {
  public:
    // Every creator of a label sets `type`; a default label starts as a phone
    // label so that the field is never indeterminate.
    int32_t type = QXLabelTypePhone;
    // Carried along by copies; nothing sets or tests it. Declared beside
    // `type`, in the padding the texts' alignment leaves after it, so that a
    // label (and every labeled value holding one) is 8 bytes smaller.
    bool reserved = false;
    // Machine key, e.g. the phone store's label constant "_$!<Mobile>!$_"; may
    // be empty. Both texts are shared between the labels that hold the same.
    QXCLabelText key;
    // The label text shown to the user (or a recognised English key); may be empty.
    QXCLabelText label;

    QXCLabel() = default;
    QXCLabel(int32_t type, std::string_view key, std::string_view label)
        : type(type), key(key), label(label) {}

    // True when the label text is empty (key and type are not looked at).
    bool isEmpty() const;
};
