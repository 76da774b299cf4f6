// A source (address book) row of the sources screen: a round coloured
// initial (the thumbnail colour of the row's position), the source's title
// and the localised "%d contacts" with the count in the theme's blue. 68
// high; restyles on kQXThemeChangedNotification.
//
// The initial is the title's first whole character (a letter with its
// accents, an emoji with its modifiers), never half of a surrogate pair.
// Main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableCell.h"
#include "platform/ui/TableModel.h"

class QXContactSource;

class QXContactSourceCell : public TableCell {
  public:
    explicit QXContactSourceCell(const QString& reuseIdentifier);

    void setCellData(const QXContactSource& source, int index);
    static constexpr double kCellHeight = 68;
    double getCellHeight() const { return kCellHeight; }

    QPushButton* iconButton() const { return iconButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* detailLabel() const { return detailLabel_; }

    // The first whole character of a text ("" for an empty one).
    static QString initialOf(const QString& title);
    // The same row described for the table to paint from its roles (no
    // cell): the initial on the thumbnail colour of `index`, the title, and
    // the count marked in the theme's blue on the detail's line.
    static TableRow rowFor(const QXContactSource& source, int index);

  private:
    void initCell();
    void restyle();
    QPushButton* iconButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* detailLabel_ = nullptr;
    int index_ = 0;
    NotificationCenter::Registration themeObservation_;
};
