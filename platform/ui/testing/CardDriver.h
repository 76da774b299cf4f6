// Test helpers beside ScreenDriver for forms and dialogs: type into a field
// found by its object name, tap a button inside one widget (a dialog is a
// window of its own, outside the driven window), find a shown dialog, pick
// a list row by its text with a click at the row's rectangle, and save any
// widget as a PNG. Main thread only.
#pragma once

#include <QAbstractItemView>
#include <QDialog>
#include <QString>
#include <QWidget>
#include <string>

class CardDriver {
  public:
    // Sets the text of the visible QLineEdit (or QPlainTextEdit) named
    // `objectName` under `root`; false when there is none.
    static bool type(QWidget* root, const QString& objectName, const QString& text);
    // The text of that field ("" when none).
    static QString textOf(QWidget* root, const QString& objectName);
    // Clicks the visible, enabled button under `root` whose text or
    // accessible name is `title`; false when none.
    static bool tapIn(QWidget* root, const QString& title);
    // The visible top-level dialog with that object name, or nullptr.
    static QDialog* shownDialog(const QString& objectName);
    // Clicks the row showing `text` in the view (at its visual rectangle).
    static bool clickRow(QAbstractItemView* view, const QString& text);
    // Saves the widget as "<folder>/<name>.png"; the path, "" on failure.
    static std::string savePng(QWidget* widget, const std::string& folder, const std::string& name);
};
