// The import screen's document picker: a file dialog for one file of the
// kinds the import reads (.xlsx, .xls, .zip, .vcf, in any letter case),
// shown without a nested event loop. The answer comes later, once, in the
// completion on the main thread: the chosen file's full path, or nothing
// when the person cancelled. When the parent widget goes first, the dialog
// goes with it and the completion is never called.
//
// The dialog's filter only narrows the listing: a person can still type any
// name, so the caller checks the extension of what comes back
// (hasImportableExtension); the second filter lists .csv files, which the
// caller refuses with its reason. The picker copies nothing; the caller makes its
// own copy in the temporary folder.
//
// Tests install a presenter that answers in place of the dialog. Main thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>

class DocumentPicker {
  public:
    using Completion = std::function<void(const std::optional<std::string>& path)>;
    using Presenter = std::function<void(QWidget* parent, Completion completion)>;

    static constexpr std::array<const char*, 4> kExtensions{"xlsx", "xls", "zip", "vcf"};
    // The dialog's name filter: each extension in any letter case.
    static QString nameFilter();
    // The filter of the .csv files the dialog also lists (in any letter
    // case): the import refuses them, saying where they can be imported, so
    // the person who looks for one finds it and hears why.
    static QString csvNameFilter();
    // True for a name ending in "." and one of kExtensions, in any letter case.
    static bool hasImportableExtension(const std::string& path);

    // Shows the dialog over the parent's window (or the presenter's answer).
    static void pick(QWidget* parent, Completion completion);
    // Replaces the dialog (empty: the dialog again).
    static void setPresenterForTesting(Presenter presenter);
};
