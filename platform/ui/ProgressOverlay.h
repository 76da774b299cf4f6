// The progress overlay: a rounded box in the middle of a view with a label
// under one of three indicators (an indeterminate spinner, a determinate
// progress ring, or a custom image), and optionally a cancel button. It
// covers the whole view it is shown in, so taps on that view stop at it; the
// rest of the window stays usable. Whether the whole application ignores
// input is the caller's business (InteractionBlocker).
//
// States: shown by showIn() -> hidden by hide() (the overlay leaves the view
// at once and is deleted later on the event loop). A hidden overlay never
// comes back; callers show a new one.
//
// The cancel button runs its handler on a tap; it does not hide the overlay.
// Main thread only; the view it is shown in owns it.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

class ProgressOverlay : public QWidget {
  public:
    enum class Mode { Indeterminate, Determinate, CustomView };

    // A new overlay over `view`, in the indeterminate mode with no label.
    static ProgressOverlay* showIn(QWidget* view, bool animated);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    QString labelText() const { return label_->text(); }
    void setLabelText(const QString& text);
    float progress() const { return progress_; }
    // Clamped to [0, 1].
    void setProgress(float progress);
    // The image of the custom-view mode (a null image: none).
    void setCustomImage(const QImage& image);
    const QImage& customImage() const { return image_; }
    // Shows a button with the title that runs the handler on a tap.
    void setCancelButton(const QString& title, std::function<void()> handler);
    QPushButton* cancelButton() const { return cancel_; }

    void hide(bool animated);
    bool isFinished() const { return finished_; }

  protected:
    explicit ProgressOverlay(QWidget* view);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void relayout();
    QRect boxRect() const;
    QRect indicatorRect() const;
    // The pie's span for a progress, in Qt's sixteenths of a degree (clockwise).
    static int pieAngle(float progress);

    Mode mode_ = Mode::Indeterminate;
    float progress_ = 0;
    QImage image_;
    QLabel* label_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::function<void()> cancelHandler_;
    bool finished_ = false;
};
