// The value holder that carries one value between a screen and the field
// editor (EditAFieldViewController): which value it is (`fieldNo`, the
// opener's own number, 0 meaning nothing to apply), how it is edited
// (`fieldType`, the editor's kinds), its name (the editor's placeholder) and
// the value itself. The opener keeps it, puts the current value in, and
// applies `stringValue` when it shows again with `fieldNo` not 0; the
// editor's Save writes the new value, its Cancel sets `fieldNo` to 0.
// Main thread only.
#pragma once

#include <QString>

class FieldObject {
  public:
    int fieldNo = 0;
    int fieldType = 0;
    QString fieldName;
    QString stringValue;
};
