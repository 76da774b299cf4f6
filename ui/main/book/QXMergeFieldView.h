// One field of a merge of duplicate contacts, where the user makes the
// choice for that field, written straight into the shared merge model
// (QXMergedContact): the model is the only record, so the view always shows
// what the model holds.
//
// - The photo and the single values (full name, nickname, organisation,
//   department, job title, note, birthday) show the chosen candidate; with
//   two or more candidates an arrow opens or closes the list of candidates,
//   one radio button each (open when made). Choosing one shows it at once.
// - The lists (phone numbers, e-mail and postal addresses, URLs, related
//   names, instant-message addresses, social profiles, dates, groups) show
//   every entry of the duplicates' union with a check box (all checked when
//   the model is new); a label line above the value except for groups.
//
// Built with layouts: long values wrap and the view grows with them. When
// the view's height changes (opened, closed, another candidate chosen) the
// delegate is told. Keyboard: Tab and the arrows move between the choices,
// Space toggles the one with the focus; each choice's accessible name is its
// field and value.
//
// Main thread only. The delegate is not owned (a screen holding the view is
// the delegate; once it is gone nothing is called); the model is shared.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/WeakDelegate.h"

class QLabel;
class QToolButton;
class QVBoxLayout;
class QXMergedContact;
class QXMergeFieldView;

class QXMergeFieldViewDelegate {
  public:
    virtual ~QXMergeFieldViewDelegate() = default;
    virtual void mergeFieldViewFrameChanged(QXMergeFieldView* view) = 0;
};

class QXMergeFieldView : public QWidget {
  public:
    // The field ids (3 is not used).
    enum FieldName {
        kFieldImage = 1, kFieldFullName = 2, kFieldNickName = 4, kFieldOrganization = 5, kFieldDepartment = 6,
        kFieldJobTitle = 7, kFieldNote = 8, kFieldBirthday = 9, kFieldPhoneNumbers = 10, kFieldEmailAddresses = 11,
        kFieldPostalAddresses = 12, kFieldUrlAddresses = 13, kFieldContactRelations = 14, kFieldSocialProfiles = 15,
        kFieldIMAddresses = 16, kFieldDates = 17, kFieldGroups = 18
    };
    static constexpr int kLeftMargin = 5;
    static constexpr int kRightMargin = 5;
    static constexpr int kLineHeight = 28;
    static constexpr int kLineSpacing = 4;
    static constexpr int kButtonSize = 24;
    static constexpr int kPhotoSize = 48;

    QXMergeFieldView(std::shared_ptr<QXMergedContact> mergedContact, int fieldName,
                     QXMergeFieldViewDelegate* delegate, QWidget* parent = nullptr);
    ~QXMergeFieldView() override;

    int fieldName() const { return fieldName_; }
    const std::shared_ptr<QXMergedContact>& mergedContact() const { return mergedContact_; }
    bool isExpanded() const { return isExpanded_; }

    // The field's title: "Full name" for the name, else the column header of
    // the field's key in the device's language; "" for an unknown id.
    QString getFieldTitle() const;
    bool isSingleImageField() const { return fieldName_ == kFieldImage; }
    bool isSingleValueField() const;
    // How many candidates or entries the model has for the field.
    static size_t candidateCount(const QXMergedContact& model, int fieldName);

    // ---- Photo and single values ----
    // The candidates (file paths for the photo); empty for a list field.
    std::vector<std::string> getSingleFieldValueOptions() const;
    // The chosen candidate; "" for a list field or none.
    std::string getSingleFieldValue() const;
    bool getSingleFieldValueOptionChecked(int index) const;
    // Chooses the candidate (an index outside the list changes nothing).
    void setSingleFieldValueOptionChecked(int index);

    // ---- Lists ----
    struct Option {
        bool hasLabel = false;  // groups have none
        QString label;
        QString value;
    };
    std::vector<Option> getMultiFieldValueOptions() const;
    bool getMultiFieldValueOptionChecked(int index) const;
    void setMultiFieldValueOptionChecked(bool checked, int index);

    // ---- The user's actions (the buttons call these) ----
    void onSingleValueExpand();
    void onRadioClicked(int index);
    void onCheckboxClicked(int index);

    // The choice buttons in order (radios or check boxes), the arrow (null
    // when there is none) and the label showing the chosen value (null for a
    // list or the photo).
    const std::vector<QAbstractButton*>& choiceButtons() const { return choices_; }
    QToolButton* expandButton() const { return expand_; }
    QLabel* valueLabel() const { return value_; }
    // The view holding the candidates (null without one); hidden when closed.
    QWidget* expandedView() const { return expandedView_; }

    // Takes the theme's colours again.
    void restyle();
    // The photos of the photo field by file path, read off the main thread
    // by the screen; a path without one draws an empty disc.
    void setPhotos(std::map<std::string, QImage> photos);

  private:
    void createSubViews();
    void showChoice();
    void adjustFrame();
    QLabel* addLabel(QVBoxLayout* layout, const QString& text, int pixelSize, bool light, bool wrap);
    QString choiceName(const QString& value) const;
    QPixmap photo(const std::string& path) const;

    std::shared_ptr<QXMergedContact> mergedContact_;
    int fieldName_;
    WeakDelegate<QXMergeFieldViewDelegate> delegate_;
    bool isExpanded_ = true;
    std::vector<QAbstractButton*> choices_;
    QToolButton* expand_ = nullptr;
    QLabel* value_ = nullptr;
    QLabel* photo_ = nullptr;
    QWidget* expandedView_ = nullptr;
    std::vector<QLabel*> lightLabels_, darkLabels_;
    std::map<std::string, QImage> photos_;
};
