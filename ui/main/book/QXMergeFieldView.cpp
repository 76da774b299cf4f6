/*
 * Shows one field of a merge with its candidates and writes each click into the shared
 * QXMergedContact. The field id picks one of two layouts at construction: a single value with
 * radio buttons behind an arrow, or a list of check boxes. The choice itself lives in the model;
 * click handlers change it there and then read it back to set the buttons, so the view shows what
 * the model kept. Candidates are addressed by position, so button i, option i and the model's
 * index i have to mean the same entry. Photos arrive later through setPhotos() and are drawn by
 * the same path.
 */
#include "ui/main/book/QXMergeFieldView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/FocusOutline.h"
#include "platform/ui/ImageLibrary.h"
#include "platform/ui/WrappingLabel.h"
#include "services/model/QXMergedContact.h"
#include "ui/main/drawing/ImageIcon.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"
#include "vocabulary/QXLanguageHelper.h"

namespace {

// The ring a merge-screen button draws around itself while it has the
// keyboard: kRingWidth wide at its edge, in the Link colour of the other
// focus rings (the style's own focus frame is a faint grey on the page).
void paintFocusRing(QWidget* button, QPainter& painter) {
    // Both callers paint the ring last, so that the button's own drawing does not cover it.
    if (!button->hasFocus()) return;
    const int w = FocusOutline::kRingWidth;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(button->palette().color(QPalette::Link), w));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path is moved in by half the pen's width. With a width
    // of 2 the path runs 1 inside the edge and the stroke fills 0 to 2; on the edge itself its
    // outer half would be cut off.
    painter.drawRoundedRect(QRectF(button->rect()).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0), 6, 6);
}

// The arrow that opens and closes a field's choices, ringed while it has
// the keyboard.
class QXMergeExpandButton : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints with a painter of its own, which has to be finished before the one
        // below opens, as a widget takes one painter at a time.
        QToolButton::paintEvent(event);
        QPainter painter(this);
        paintFocusRing(this, painter);
    }
};

// A radio button or check box drawn as the theme's 24-point image, with a
// focus ring while it has the keyboard; the whole square takes the tap. The
// ring goes around the image, in the gap kept for it on the window's ground,
// in the Link colour the other focus rings use: drawn over the image (itself
// that blue when checked) it could not be seen.
template <class Base>
class QXMergeChoiceButton : public Base {
  public:
    // The ring's width plus one, which leaves a line of clear ground between the ring and the
    // image.
    static constexpr int kRingGap = FocusOutline::kRingWidth + 1;
    // The gap is added on both sides: with a ring of 2 the gap is 3 and the button is 6 wider than
    // its image. The image therefore keeps its size whether or not the ring is drawn.
    static constexpr int kSide = QXMergeFieldView::kButtonSize + 2 * kRingGap;

    QXMergeChoiceButton(const char* image, const char* checkedImage) : image_(image), checkedImage_(checkedImage) {
        this->setFixedSize(kSide, kSide);
        this->setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return {kSide, kSide}; }

  protected:
    // Replaces the style's hit test, which goes by the indicator and text the style would have
    // drawn and not by this image.
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
    // The base class's painting is left out on purpose of the image: calling it would draw the
    // style's own indicator underneath.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is chosen at each paint from the checked state, so a change of state needs no
        // more than a repaint.
        const QImage image = ImageLibrary::imageNamed(this->isChecked() ? checkedImage_ : image_);
        painter.drawImage(this->rect().adjusted(kRingGap, kRingGap, -kRingGap, -kRingGap), image);
        paintFocusRing(this, painter);
    }

  private:
    // Kept as bare pointers, so the names have to outlive the button; the callers pass string
    // literals, which last as long as the program.
    const char* image_;
    const char* checkedImage_;
};

using QXMergeRadio = QXMergeChoiceButton<QRadioButton>;
using QXMergeCheckBox = QXMergeChoiceButton<QCheckBox>;

// The column-header key of each field's title (the name has its own text).
const char* mergeFieldTitleKey(int field) {
    // The keys are passed to QXLanguageHelper::localizedColumnHeader(), so a new field needs a key
    // known there. The full name has no case here: getFieldTitle() answers it before asking. An
    // unknown id gives null, which becomes an empty title.
    switch (field) {
        case QXMergeFieldView::kFieldImage: return "image";
        case QXMergeFieldView::kFieldNickName: return "nickname";
        case QXMergeFieldView::kFieldOrganization: return "company";
        case QXMergeFieldView::kFieldDepartment: return "department";
        case QXMergeFieldView::kFieldJobTitle: return "jobtitle";
        case QXMergeFieldView::kFieldNote: return "note";
        case QXMergeFieldView::kFieldBirthday: return "birthday";
        case QXMergeFieldView::kFieldPhoneNumbers: return "phonenumber";
        case QXMergeFieldView::kFieldEmailAddresses: return "emailaddress";
        case QXMergeFieldView::kFieldPostalAddresses: return "address";
        case QXMergeFieldView::kFieldUrlAddresses: return "websiteurl";
        case QXMergeFieldView::kFieldContactRelations: return "relatedname";
        case QXMergeFieldView::kFieldSocialProfiles: return "socialprofile";
        case QXMergeFieldView::kFieldIMAddresses: return "instantmessageid";
        case QXMergeFieldView::kFieldDates: return "associateddate";
        case QXMergeFieldView::kFieldGroups: return "groupname";
        default: return nullptr;
    }
}

QString mergeText(const std::string& text) { return QString::fromStdString(text); }

// Serves the entry types that have a label(). The value is passed in separately because postal
// addresses and dates are shown in a localized form and not as a plain value(). The leading true
// makes createSubViews() add a line for the label.
template <class Entry>
QXMergeFieldView::Option labeledOption(const Entry& entry, const std::string& value) {
    return {true, mergeText(entry.label().localizedLabel()), mergeText(value)};
}

}  // namespace

// The model is read during construction, by createSubViews(), so mergedContact must not be null;
// later clicks and redraws use it without a test as well.
QXMergeFieldView::QXMergeFieldView(std::shared_ptr<QXMergedContact> mergedContact, int fieldName,
                                   QXMergeFieldViewDelegate* delegate, QWidget* parent)
    : QWidget(parent), mergedContact_(std::move(mergedContact)), fieldName_(fieldName) {
    delegate_.set(delegate);
    setObjectName(QStringLiteral("mergeField%1").arg(fieldName));
    createSubViews();
}

QXMergeFieldView::~QXMergeFieldView() = default;

QString QXMergeFieldView::getFieldTitle() const {
    if (fieldName_ == kFieldFullName) return QXLocalizedString("Full name");
    const char* key = mergeFieldTitleKey(fieldName_);
    return key != nullptr ? mergeText(QXLanguageHelper::localizedColumnHeader(key)) : QString();
}

// The range test needs the ids from kFieldNickName to kFieldBirthday to be consecutive and
// single-valued: an id added between them would get radio buttons. The photo is not included, so
// callers ask isSingleImageField() beside this.
bool QXMergeFieldView::isSingleValueField() const {
    return fieldName_ == kFieldFullName || (fieldName_ >= kFieldNickName && fieldName_ <= kFieldBirthday);
}

// Static, so that the page can ask before it makes a view; it skips a field that counts 0, which
// includes an unknown id. A field added to the options below needs its case here too, or it does
// not appear.
size_t QXMergeFieldView::candidateCount(const QXMergedContact& model, int fieldName) {
    switch (fieldName) {
        case kFieldImage: return model.imageFilePaths().size();
        case kFieldFullName: return model.fullNames().size();
        case kFieldNickName: return model.nickNames().size();
        case kFieldOrganization: return model.organizationNames().size();
        case kFieldDepartment: return model.departmentNames().size();
        case kFieldJobTitle: return model.jobTitles().size();
        case kFieldNote: return model.notes().size();
        case kFieldBirthday: return model.birthdays().size();
        case kFieldPhoneNumbers: return model.phoneNumbers().size();
        case kFieldEmailAddresses: return model.emailAddresses().size();
        case kFieldPostalAddresses: return model.postalAddresses().size();
        case kFieldUrlAddresses: return model.urlAddresses().size();
        case kFieldContactRelations: return model.contactRelations().size();
        case kFieldSocialProfiles: return model.socialProfiles().size();
        case kFieldIMAddresses: return model.imAddresses().size();
        case kFieldDates: return model.dates().size();
        case kFieldGroups: return model.groups().size();
        default: return 0;
    }
}

// For the photo the options are file paths, which also serve as the keys of photos_. A field with
// several values gives an empty list here; getMultiFieldValueOptions() answers for it.
std::vector<std::string> QXMergeFieldView::getSingleFieldValueOptions() const {
    const QXMergedContact& m = *mergedContact_;
    switch (fieldName_) {
        case kFieldImage: return m.imageFilePaths();
        case kFieldFullName: return m.fullNames();
        case kFieldNickName: return m.nickNames();
        case kFieldOrganization: return m.organizationNames();
        case kFieldDepartment: return m.departmentNames();
        case kFieldJobTitle: return m.jobTitles();
        case kFieldNote: return m.notes();
        case kFieldBirthday: return m.birthdays();
        default: return {};
    }
}

namespace {
// A field with several values has no single chosen index and gives -1, which the callers treat as
// nothing chosen.
int mergeChosenIndex(const QXMergedContact& m, int field) {
    switch (field) {
        case QXMergeFieldView::kFieldImage: return m.imageSelIdx();
        case QXMergeFieldView::kFieldFullName: return m.fullNameSelIdx();
        case QXMergeFieldView::kFieldNickName: return m.nickNameSelIdx();
        case QXMergeFieldView::kFieldOrganization: return m.organizationNameSelIdx();
        case QXMergeFieldView::kFieldDepartment: return m.departmentNameSelIdx();
        case QXMergeFieldView::kFieldJobTitle: return m.jobTitleSelIdx();
        case QXMergeFieldView::kFieldNote: return m.noteSelIdx();
        case QXMergeFieldView::kFieldBirthday: return m.birthdaySelIdx();
        default: return -1;
    }
}
}  // namespace

// An index outside the list gives an empty string: with two options, 0 and 1 give a value while -1
// and 2 do not. The test matters for the photo above all, whose index the model does not limit.
std::string QXMergeFieldView::getSingleFieldValue() const {
    const auto options = getSingleFieldValueOptions();
    const int at = mergeChosenIndex(*mergedContact_, fieldName_);
    return at >= 0 && at < static_cast<int>(options.size()) ? options[static_cast<size_t>(at)] : std::string();
}

// The second test keeps -1 from matching the -1 that stands for no choice.
bool QXMergeFieldView::getSingleFieldValueOptionChecked(int index) const {
    return mergeChosenIndex(*mergedContact_, fieldName_) == index && index >= 0;
}

// Only the photo's index is tested here; the setters of the text fields receive the index as it
// was given.
void QXMergeFieldView::setSingleFieldValueOptionChecked(int index) {
    QXMergedContact& m = *mergedContact_;
    switch (fieldName_) {
        case kFieldImage:
            // The model keeps any photo index; only a listed one is a choice here.
            if (index >= 0 && index < static_cast<int>(m.imageFilePaths().size())) m.setImageSelIdx(index);
            break;
        case kFieldFullName: m.setFullNameSelIdx(index); break;
        case kFieldNickName: m.setNickNameSelIdx(index); break;
        case kFieldOrganization: m.setOrganizationNameSelIdx(index); break;
        case kFieldDepartment: m.setDepartmentNameSelIdx(index); break;
        case kFieldJobTitle: m.setJobTitleSelIdx(index); break;
        case kFieldNote: m.setNoteSelIdx(index); break;
        case kFieldBirthday: m.setBirthdaySelIdx(index); break;
        default: break;
    }
}

// Options are listed in the model's order and none is left out, because their positions are later
// used as indexes into the model's selection.
std::vector<QXMergeFieldView::Option> QXMergeFieldView::getMultiFieldValueOptions() const {
    const QXMergedContact& m = *mergedContact_;
    std::vector<Option> options;
    switch (fieldName_) {
        case kFieldPhoneNumbers:
            for (const auto& e : m.phoneNumbers()) options.push_back(labeledOption(e, e.value()));
            break;
        case kFieldEmailAddresses:
            for (const auto& e : m.emailAddresses()) options.push_back(labeledOption(e, e.value()));
            break;
        case kFieldPostalAddresses:
            for (const auto& e : m.postalAddresses()) options.push_back(labeledOption(e, e.localizedAddress()));
            break;
        case kFieldUrlAddresses:
            for (const auto& e : m.urlAddresses()) options.push_back(labeledOption(e, e.value()));
            break;
        case kFieldContactRelations:
            for (const auto& e : m.contactRelations()) options.push_back(labeledOption(e, e.value()));
            break;
        case kFieldSocialProfiles:
            // These entries show the service where others show their label, and the user name as
            // the value.
            for (const auto& e : m.socialProfiles()) options.push_back({true, mergeText(e.service()), mergeText(e.username())});
            break;
        case kFieldIMAddresses:
            for (const auto& e : m.imAddresses()) options.push_back({true, mergeText(e.service()), mergeText(e.username())});
            break;
        case kFieldDates:
            for (const auto& e : m.dates()) options.push_back(labeledOption(e, e.date().localizedDate()));
            break;
        case kFieldGroups:
            // A null group still gets an option, with empty text; skipping it would shift the
            // later groups against their indexes in the model. Groups have no label, so false
            // leaves that line out.
            for (const auto& g : m.groups()) options.push_back({false, QString(), g ? mergeText(g->name()) : QString()});
            break;
        default: break;
    }
    return options;
}

// Here the model keeps one flag per entry instead of one index per field, so several entries, or
// none, can be chosen at once.
bool QXMergeFieldView::getMultiFieldValueOptionChecked(int index) const {
    const QXMergedContact& m = *mergedContact_;
    switch (fieldName_) {
        case kFieldPhoneNumbers: return m.getPhoneNumberSelectedAt(index);
        case kFieldEmailAddresses: return m.getEmailAddressSelectedAt(index);
        case kFieldPostalAddresses: return m.getPostalAddressSelectedAt(index);
        case kFieldUrlAddresses: return m.getUrlAddressSelectedAt(index);
        case kFieldContactRelations: return m.getContactRelationSelectedAt(index);
        case kFieldSocialProfiles: return m.getSocialProfileSelectedAt(index);
        case kFieldIMAddresses: return m.getIMAddressSelectedAt(index);
        case kFieldDates: return m.getDateSelectedAt(index);
        case kFieldGroups: return m.getGroupSelectedAt(index);
        default: return false;
    }
}

void QXMergeFieldView::setMultiFieldValueOptionChecked(bool checked, int index) {
    QXMergedContact& m = *mergedContact_;
    switch (fieldName_) {
        case kFieldPhoneNumbers: m.setPhoneNumberSelected(checked, index); break;
        case kFieldEmailAddresses: m.setEmailAddressSelected(checked, index); break;
        case kFieldPostalAddresses: m.setPostalAddressSelected(checked, index); break;
        case kFieldUrlAddresses: m.setUrlAddressSelected(checked, index); break;
        case kFieldContactRelations: m.setContactRelationSelected(checked, index); break;
        case kFieldSocialProfiles: m.setSocialProfileSelected(checked, index); break;
        case kFieldIMAddresses: m.setIMAddressSelected(checked, index); break;
        case kFieldDates: m.setDateSelected(checked, index); break;
        case kFieldGroups: m.setGroupSelected(checked, index); break;
        default: break;
    }
}

// ---- Building ----

QLabel* QXMergeFieldView::addLabel(QVBoxLayout* layout, const QString& text, int pixelSize, bool light, bool wrap) {
    // A wrapped value wraps inside a word wider than the screen too, so that
    // each choice is read whole.
    QLabel* label = wrap ? new WrappingLabel(this) : new QLabel(this);
    // Contact values are shown as they are stored. Under Qt's automatic format a value that holds
    // HTML tags would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setWordWrap(wrap);
    label->setMinimumHeight(kLineHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (light ? lightLabels_ : darkLabels_).push_back(label);
    // Without a layout the caller places the label itself, as the radio rows do. The label is by
    // now in the light or the dark list, which is how restyle() finds it, so text added without
    // this method would not follow the theme.
    if (layout != nullptr) layout->addWidget(label);
    return label;
}

// Builds the name a screen reader speaks, since the buttons carry no text. Title "Note" and value
// "call back" give "Note: call back"; an empty value is replaced by a word, so that the choice is
// not announced as a bare title.
QString QXMergeFieldView::choiceName(const QString& value) const {
    return getFieldTitle() + QStringLiteral(": ") + (value.isEmpty() ? QXLocalizedString("Empty") : value);
}

QPixmap QXMergeFieldView::photo(const std::string& path) const {
    // The merge screen reads the candidates' photos with the model, off the
    // main thread; the view only draws what it was handed.
    const auto it = photos_.find(path);
    // A path that is not in the map, as for every photo before setPhotos() has run, gives a null
    // image, which takes the same way through the icon drawing.
    const QImage image = it != photos_.end() ? it->second : QImage();
    return QPixmap::fromImage(ImageIcon::circleIconWithImage(image, 90, 3, QXGlobal::color(QXThemeColor::white), 0.4))
        .scaled(kPhotoSize, kPhotoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void QXMergeFieldView::createSubViews() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kLeftMargin, 0, kRightMargin, kLineSpacing);
    column->setSpacing(kLineSpacing);
    const QString title = getFieldTitle();

    if (isSingleImageField() || isSingleValueField()) {
        const auto options = getSingleFieldValueOptions();
        // A single candidate leaves nothing to choose: there is no arrow, no expandedView_ and no
        // button in choices_. This is why adjustFrame() and showChoice() test their pointers.
        const bool several = options.size() >= 2;
        auto* head = new QHBoxLayout();
        head->setSpacing(6);
        column->addLayout(head);
        auto* titleColumn = new QVBoxLayout();
        titleColumn->setSpacing(kLineSpacing);
        // The stretch of 1 gives the title and value the width that the photo and the arrow leave
        // over.
        head->addLayout(titleColumn, 1);
        QLabel* titleLabel = addLabel(titleColumn, title, 17, true, false);
        titleLabel->setObjectName("fieldTitle");
        if (isSingleImageField()) {
            titleColumn->addStretch();
            photo_ = new QLabel(this);
            photo_->setObjectName("fieldPhoto");
            photo_->setFixedSize(kPhotoSize, kPhotoSize);
            head->addWidget(photo_, 0, Qt::AlignTop);
        } else {
            // Created empty; showChoice() at the end of this method fills in the chosen value, as
            // it does after each later click.
            value_ = addLabel(titleColumn, QString(), 17, false, true);
            value_->setObjectName("fieldValue");
            value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            value_->setMaximumHeight(3600);
        }
        if (several) {
            expand_ = new QXMergeExpandButton(this);
            expand_->setObjectName("expandButton");
            expand_->setAutoRaise(true);
            expand_->setFixedSize(kButtonSize, kButtonSize);
            expand_->setFocusPolicy(Qt::StrongFocus);
            QObject::connect(expand_, &QToolButton::clicked, this, [this] { onSingleValueExpand(); });
            head->addWidget(expand_, 0, Qt::AlignBottom);
            head->addSpacing(3);

            // The rows are built now and only shown or hidden later, so opening and closing does
            // not lose the buttons or their state.
            expandedView_ = new QWidget(this);
            expandedView_->setObjectName("expandedView");
            auto* rows = new QVBoxLayout(expandedView_);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(kLineSpacing);
            for (size_t i = 0; i < options.size(); ++i) {
                auto* button = new QXMergeRadio("icn_radio.png", "icn_radio_checked.png");
                // The button's constructor takes no parent, so it is set here. Qt makes radio
                // buttons under one parent exclusive, so sharing expandedView_ is what lets
                // checking one release the others, and it also hides them together.
                button->setParent(expandedView_);
                button->setObjectName(QStringLiteral("radio%1").arg(i));
                const int index = static_cast<int>(i);
                // Qt emits clicked for the user's action and not for setChecked(), so showChoice()
                // can set the buttons without coming back into the handler.
                QObject::connect(button, &QAbstractButton::clicked, this, [this, index] { onRadioClicked(index); });
                // Appended in option order, so choices_[i] is the button of option i.
                choices_.push_back(button);
                auto* row = new QHBoxLayout();
                // The button already has kRingGap of empty room around its image, so the spacing
                // is that much smaller: with a gap of 3 the layout adds 3, which makes 6.
                row->setSpacing(6 - QXMergeRadio::kRingGap);  // 6 from the image
                row->addWidget(button, 0, isSingleImageField() ? Qt::AlignVCenter : Qt::AlignTop);
                if (isSingleImageField()) {
                    auto* picture = new QLabel(expandedView_);
                    picture->setFixedSize(kPhotoSize, kPhotoSize);
                    // showChoice() finds the picture by this name to draw it, so the two formats
                    // have to stay the same.
                    picture->setObjectName(QStringLiteral("candidatePhoto%1").arg(i));
                    // Photos have no text to speak, so they are numbered, from 1: the candidate at
                    // index 0 is "Photo 1".
                    button->setAccessibleName(choiceName(QXLocalizedString("Photo") + QStringLiteral(" %1").arg(i + 1)));
                    row->addWidget(picture);
                    row->addStretch();
                } else {
                    QLabel* text = addLabel(nullptr, mergeText(options[i]), 17, false, true);
                    // addLabel() made the label a child of this view; under expandedView_ it is
                    // hidden together with its button.
                    text->setParent(expandedView_);
                    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                    text->setBuddy(button);
                    button->setAccessibleName(choiceName(mergeText(options[i])));
                    row->addWidget(text, 1);
                }
                rows->addLayout(row);
            }
            column->addWidget(expandedView_);
        }
    } else {
        QLabel* titleLabel = addLabel(column, title, 17, true, false);
        titleLabel->setObjectName("fieldTitle");
        const auto options = getMultiFieldValueOptions();
        for (size_t i = 0; i < options.size(); ++i) {
            auto* button = new QXMergeCheckBox("icn_checkbox.png", "icn_checkbox_checked.png");
            button->setParent(this);
            button->setObjectName(QStringLiteral("checkbox%1").arg(i));
            const int index = static_cast<int>(i);
            QObject::connect(button, &QAbstractButton::clicked, this, [this, index] { onCheckboxClicked(index); });
            const Option& option = options[i];
            // The label is spoken before the value, which tells two similar entries apart: title
            // "Phone", label "Work" and value "555 0100" give "Phone: Work 555 0100". With no
            // label, or an empty one, the value stands alone.
            button->setAccessibleName(choiceName(option.hasLabel && !option.label.isEmpty()
                                                     ? option.label + QStringLiteral(" ") + option.value
                                                     : option.value));
            choices_.push_back(button);
            auto* row = new QHBoxLayout();
            row->setSpacing(6 - QXMergeCheckBox::kRingGap);  // 6 from the image
            row->addWidget(button, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout();
            texts->setSpacing(0);
            if (option.hasLabel) addLabel(texts, option.label, 16, true, false);
            QLabel* value = addLabel(texts, option.value, 17, false, true);
            value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            value->setMaximumHeight(280 + 10);
            row->addLayout(texts, 1);
            column->addLayout(row);
        }
    }
    // The order counts: the labels collected above are coloured, then the chosen values are filled
    // in, and last adjustFrame() hides the rows and lays the view out with its final contents.
    restyle();
    showChoice();
    adjustFrame();
}

// Only the text colour is replaced in each label's palette; its other colours stay. The page calls
// this again when the theme changes, and no widget is rebuilt for it.
void QXMergeFieldView::restyle() {
    auto paint = [](QLabel* label, QXThemeColor key) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QXGlobal::color(key));
        label->setPalette(palette);
    };
    for (QLabel* label : lightLabels_) paint(label, QXThemeColor::text_light);
    for (QLabel* label : darkLabels_) paint(label, QXThemeColor::text_dark);
}

void QXMergeFieldView::setPhotos(std::map<std::string, QImage> photos) {
    // The whole map is replaced, not added to. Its keys have to be the very strings of the model's
    // imageFilePaths(), as photo() looks them up by path.
    photos_ = std::move(photos);
    showChoice();
}

// Copies the model's state to the widgets and changes nothing in the model, so it can be repeated
// at any time: after construction, after a click and when the photos arrive.
void QXMergeFieldView::showChoice() {
    if (value_ != nullptr) value_->setText(mergeText(getSingleFieldValue()));
    if (photo_ != nullptr) photo_->setPixmap(photo(getSingleFieldValue()));
    if (isSingleImageField() || isSingleValueField()) {
        const auto options = getSingleFieldValueOptions();
        // choices_ holds either no button or one per option counted at construction. options[i]
        // below therefore relies on the model's list of candidates not getting shorter while the
        // view exists.
        for (size_t i = 0; i < choices_.size(); ++i) {
            // Qt ignores an attempt to uncheck the one checked button of an exclusive set. When
            // the choice moves, it is setting the new button that releases the old one, whichever
            // comes first in this loop.
            choices_[i]->setChecked(getSingleFieldValueOptionChecked(static_cast<int>(i)));
            if (isSingleImageField() && expandedView_ != nullptr)
                if (auto* picture = expandedView_->findChild<QLabel*>(QStringLiteral("candidatePhoto%1").arg(i)))
                    picture->setPixmap(photo(options[i]));
        }
    } else {
        for (size_t i = 0; i < choices_.size(); ++i)
            choices_[i]->setChecked(getMultiFieldValueOptionChecked(static_cast<int>(i)));
    }
}

void QXMergeFieldView::adjustFrame() {
    if (expand_ != nullptr) {
        expand_->setArrowType(isExpanded_ ? Qt::UpArrow : Qt::DownArrow);
        // Set again at each change, so that the spoken name tells what the next press will do.
        expand_->setAccessibleName(getFieldTitle() + QStringLiteral(": ") +
                                   QXLocalizedString(isExpanded_ ? "Hide the choices" : "Show the choices"));
    }
    // A hidden widget takes no room in its layout, so the view shrinks to its head row when
    // closed.
    if (expandedView_ != nullptr) expandedView_->setVisible(isExpanded_);
    // Lays out at once, so that the new height is known before onSingleValueExpand() tells the
    // delegate, which restacks the page by it.
    if (layout() != nullptr) layout()->activate();
}

// ---- Actions ----

void QXMergeFieldView::onSingleValueExpand() {
    // Whether the choices are open is a matter of this view alone; the model is not touched, and
    // the chosen value stays shown either way.
    isExpanded_ = !isExpanded_;
    adjustFrame();
    if (auto* delegate = delegate_.get()) delegate->mergeFieldViewFrameChanged(this);
}

void QXMergeFieldView::onRadioClicked(int index) {
    setSingleFieldValueOptionChecked(index);
    // Shown in place (the buttons stay, so the keyboard's focus does too).
    showChoice();
    // The newly chosen value can wrap to more or fewer lines than the one before, so the view is
    // laid out and the page told, just as when the rows open or close.
    if (layout() != nullptr) layout()->activate();
    if (auto* delegate = delegate_.get()) delegate->mergeFieldViewFrameChanged(this);
}

void QXMergeFieldView::onCheckboxClicked(int index) {
    // The new state is the opposite of the model's and not taken from the button, which Qt has
    // already flipped by the time clicked arrives. With the entry unselected in the model, the
    // click selects it there and the button is already drawn checked.
    setMultiFieldValueOptionChecked(!getMultiFieldValueOptionChecked(index), index);
    // The button is then set from the model again, so if the model did not take the change, the
    // box goes back. A check does not alter the view's height, so the delegate is not told.
    if (index >= 0 && index < static_cast<int>(choices_.size()))
        choices_[static_cast<size_t>(index)]->setChecked(getMultiFieldValueOptionChecked(index));
}
