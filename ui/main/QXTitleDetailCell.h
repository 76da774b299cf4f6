// The title-and-detail rows of the list and settings screens.
//
// - QXTitleDetailCell: the table cell's own text and detail labels (title 17
//   px text_dark, detail 16 px text_light) and the themed arrow; 66 high in
//   the subtitle style, else 44.
// - QXSWTitleDetailCell: the same row on the swipeable cell, with labels of
//   its own (detail 15 px) of any number of lines; in styles 1 and 2 the
//   detail is `detailWidth` wide (60 unless set). Its height: 70 in the
//   subtitle style, 44 in styles 1 and 2, and in style 0 the title's height
//   at the width actualWidth - 20 (at most 200) plus 20, at least 44.
// - QXCheckBoxTitleDetailCell: a check box (or radio) button before the
//   title; a tap on it flips it and tells the delegate the new state;
//   setCellTitle(title, detail, checked) sets the state without telling.
//   Its style-0 height measures the title at actualWidth - 54.
//
// setIndicatorHidden(true) removes the arrow; false brings back the
// platform's own chevron, not the themed arrow. Every cell restyles on
// kQXThemeChangedNotification (title and detail colours keep a colour set
// with setCellTitleColor / setCellDetailColor).
// Main thread only. The delegate is not owned and must outlive the cell's use.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/SwipeableTableCell.h"
#include "platform/ui/TableCell.h"
#include "platform/ui/TableModel.h"

class QXTitleDetailCell : public TableCell {
  public:
    explicit QXTitleDetailCell(const QString& reuseIdentifier, TableCellStyle style = TableCellStyle::Value1);

    int cellStyle() const { return static_cast<int>(style()); }
    bool indicatorHidden() const { return accessoryType() == TableCellAccessoryType::None; }
    void setIndicatorHidden(bool hidden);
    void setCellDefault();
    void setCellTitle(const QString& title, const QString& detail);
    void setCellTitleColor(const QColor& color);
    void setCellDetailColor(const QColor& color);
    double getCellHeight() const { return heightForStyle(style()); }
    // The height of a row of the style, known without a cell.
    static double heightForStyle(TableCellStyle style) { return style == TableCellStyle::Subtitle ? 66 : 44; }

  private:
    void initCell();
    NotificationCenter::Registration themeObservation_;
};

class QXSWTitleDetailCell : public SwipeableTableCell {
  public:
    explicit QXSWTitleDetailCell(const QString& reuseIdentifier, TableCellStyle style = TableCellStyle::Value1);

    int cellStyle() const { return static_cast<int>(style()); }
    bool indicatorHidden() const { return accessoryType() == TableCellAccessoryType::None; }
    void setIndicatorHidden(bool hidden);
    void setCellDefault();
    void setCellTitle(const QString& title, const QString& detail);
    void setCellTitleColor(const QColor& color);
    void setCellDetailColor(const QColor& color);
    // Styles 1 and 2: the detail label's width; otherwise only kept.
    void setCellDetailWidth(int width);
    int detailWidth() const { return detailWidth_; }
    double getCellHeight() const;
    // The height of a row of style 1, 2 or subtitle, known without a cell
    // (style 0 depends on its title: getCellHeight()).
    static double heightForStyle(TableCellStyle style) { return style == TableCellStyle::Subtitle ? 70 : 44; }
    // The height of a style-0 row showing the title in a row `rowWidth`
    // wide (with a check box or not), known without a cell.
    static double heightForTitle(const QString& title, double rowWidth, bool checkBox);

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* detailLabel() const { return detailLabel_; }  // nullptr in style 0
    IndexPath indexPath() const { return indexPath_; }
    void setIndexPath(IndexPath indexPath) { indexPath_ = indexPath; }
    double actualWidth() const { return actualWidth_; }
    void setActualWidth(double width) { actualWidth_ = width; }

  protected:
    // `checkBox`: a check box button first in the row (the check box cell).
    QXSWTitleDetailCell(const QString& reuseIdentifier, TableCellStyle style, bool checkBox);
    // The style-0 height for a title measured at `textWidth`.
    double titleHeightForWidth(double textWidth) const;
    QPushButton* checkbox_ = nullptr;

  private:
    void initCell(bool checkBox);
    void restyle();
    QLabel* titleLabel_ = nullptr;
    QLabel* detailLabel_ = nullptr;
    int detailWidth_ = 60;
    IndexPath indexPath_;
    double actualWidth_ = 0;
    std::optional<QColor> titleColor_;
    std::optional<QColor> detailColor_;
    NotificationCenter::Registration themeObservation_;
};

class QXCheckBoxTitleDetailCell;

class QXCheckBoxTitleDetailCellDelegate {
  public:
    virtual ~QXCheckBoxTitleDetailCellDelegate() = default;
    virtual void checkBoxTitleDetailCell(QXCheckBoxTitleDetailCell* cell, bool onChecked) = 0;
};

class QXCheckBoxTitleDetailCell : public QXSWTitleDetailCell {
  public:
    explicit QXCheckBoxTitleDetailCell(const QString& reuseIdentifier, TableCellStyle style = TableCellStyle::Value1);

    QPushButton* checkboxButton() const { return checkbox_; }
    QXCheckBoxTitleDetailCellDelegate* delegate() const { return delegate_; }
    void setDelegate(QXCheckBoxTitleDetailCellDelegate* delegate) { delegate_ = delegate; }

    void setCellTitle(const QString& title, const QString& detail, bool checked);
    bool isChecked() const { return checked_; }
    void setCellIsRadioBox();
    void setCellIsCheckBox();
    // The button's tap: flips the state and tells the delegate.
    void onCheckboxClick();

  private:
    void showState();
    QXCheckBoxTitleDetailCellDelegate* delegate_ = nullptr;
    bool checked_ = false;
    bool radio_ = false;
};

// A check list's row painted from its description: a check box before the
// title, the detail (a count) in light_blue at the right, and the arrow.
TableRow QXCheckRow(const QString& title, const QString& detail, bool checked);
