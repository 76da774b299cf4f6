// A search bar: a text field and, while the user is searching, a "Cancel"
// button. Every change of the text, typed or set, reaches onTextChanged; the
// start of an editing session (the field gains focus or receives its first
// change) reaches onBeginEditing once; the Cancel button clears the text
// (reported as a change), ends the session and then reaches onCancel.
// Down in the field reaches onMoveDown (the owner moves the focus to the
// results).
//
// Main thread only. The callbacks are the owner's (the screen).
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

class SearchBar : public QWidget {
  public:
    explicit SearchBar(QWidget* parent = nullptr);

    QLineEdit* searchTextField() const { return field_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString text() const { return field_->text(); }
    void setText(const QString& text) { field_->setText(text); }
    void setPlaceholder(const QString& placeholder) { field_->setPlaceholderText(placeholder); }
    bool isEditing() const { return editing_; }
    // Ends the session without reporting a cancel (the field loses focus).
    void endEditing();

    std::function<void()> onBeginEditing;
    std::function<void(const QString&)> onTextChanged;
    std::function<void()> onCancel;
    std::function<void()> onMoveDown;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void begin();
    QLineEdit* field_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool editing_ = false;
};
