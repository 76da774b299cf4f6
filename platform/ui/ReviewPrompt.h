// The store-review prompt: a small dialog that asks the person to rate the
// application, whose "Write a Review" opens the review page in the browser.
//
// The review page's address is a setting, the user default
// kReviewPageUrlKey, empty by default: nothing is built in. Without one,
// requestReview() shows nothing (as the platform's own prompt may decline
// to show) and writeReview() opens nothing.
//
// The dialog is shown without a nested event loop, one at a time (a second
// request while one shows is dropped). Main thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>

class ReviewPrompt {
  public:
    static constexpr const char* kReviewPageUrlKey = "__store_review_page_url__";
    static constexpr const char* kTitle = "Enjoying Tabulon?";
    static constexpr const char* kMessage = "Tell others what you think: write a short review.";
    static constexpr const char* kWriteReview = "Write a Review";
    static constexpr const char* kNotNow = "Not Now";

    // The setting's text ("" when none).
    static std::string reviewPageUrl();
    // Shows the prompt; the dialog shown, or nullptr when none was.
    static QDialog* requestReview(QWidget* parent);
    // Opens the review page (UrlOpener); false when none is set or it did not open.
    static bool writeReview();
};
