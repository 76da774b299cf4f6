// Hands a file the application has written (an export) over to the desktop,
// in the two ways a desktop offers instead of a phone's "Open in" menu:
//
// - saveAs(): a save dialog, the person picks where the file goes; the file is
//   then copied there atomically (a temporary name in the chosen folder,
//   synced, then renamed), so a failed copy (full disk, folder gone, a folder
//   of that name) leaves an old file of that name as it was. The copy runs on
//   the global queue; the completion runs once on the main thread, unless the
//   parent widget has gone by then.
// - openWithDefaultApplication(): the desktop's default application for the
//   file's type (QDesktopServices on the file's URL). Only an existing
//   regular file is handed over; UrlOpener, which serves addresses from
//   contact fields, refuses file URLs on purpose, so this stays apart from it.
//
// Tests install a presenter in place of the dialog and a handler in place of
// the desktop. Main thread only.
#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class FileHandOver {
  public:
    enum class Outcome { Saved, Cancelled, Failed };
    struct SaveResult {
        Outcome outcome = Outcome::Cancelled;
        // Where the copy went (Saved) or was meant to go (Failed).
        std::string path;
    };
    using SaveCompletion = std::function<void(const SaveResult& result)>;
    // Answers the dialog: the chosen path, or nothing when cancelled.
    using SavePresenter = std::function<void(QWidget* parent, const std::string& suggestedName,
                                             std::function<void(const std::optional<std::string>&)> answer)>;
    using OpenHandler = std::function<bool(const QUrl& fileUrl)>;

    // Offers to save a copy of `filePath` under its own name, in the
    // person's documents folder at first. `parent` must not be null.
    static void saveAs(QWidget* parent, const std::string& filePath, SaveCompletion completion);
    // True when the desktop took the file; false for a missing file or one
    // no application opens.
    static bool openWithDefaultApplication(const std::string& filePath);

    static void setSavePresenterForTesting(SavePresenter presenter);
    static void setOpenHandlerForTesting(OpenHandler handler);
};
