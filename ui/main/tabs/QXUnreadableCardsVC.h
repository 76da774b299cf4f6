// The card files of the device's address-books folder that could not be
// read, opened from the sources screen's line that counts them: one section
// per address book (named by its folder), one row per file with the reason
// under its name. The files stay where they are, untouched; the list says
// which ones to look at and why.
//
// The screen shows the list it was given (read by the book service off the
// main thread). Main thread only; owned by its navigation controller.
#pragma once

#include <QString>
#include <vector>

#include "services/book/service/QXBookService.h"
#include "ui/main/base/QXTitledRowsViewController.h"

class QXUnreadableCardsVC : public QXTitledRowsViewController {
  public:
    explicit QXUnreadableCardsVC(QXBookService::UnreadableCards cards, QWidget* parent = nullptr);
    ~QXUnreadableCardsVC() override;

    std::vector<QXTitledSection> titledSections() override;

    // The line that counts them: "1 card could not be read", "2 cards could not be read".
    static QString countLine(size_t count);

  protected:
    void viewDidLoad() override;
    void initNav() override;

  private:
    QXBookService::UnreadableCards cards_;
};
