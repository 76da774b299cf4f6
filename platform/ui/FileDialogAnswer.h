// Shows a file dialog without a nested event loop and hands its answer to a
// completion, once: the chosen file's path, or nothing when the dialog
// closes without one. The dialog deletes itself when closed; when its parent
// goes first, the dialog goes with it and the completion is never called.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QFileDialog;

using FileDialogCompletion = std::function<void(const std::optional<std::string>& path)>;

void showFileDialog(QFileDialog* dialog, FileDialogCompletion completion);
