// The old version's help pages "Features" (a numbered list of the
// application's features by section, from "features.txt"; presented in a
// navigation stack of its own and left with "Back") and "FAQ" (questions
// from "faqs.txt" that open to show their answers and close again; every
// answer is closed after a language switch). Both are right-aligned for
// Arabic in translated mode. Main thread only; owned by their containers.
#pragma once

#include <vector>

#include "oldversion/ui/settings/HelpTextViewController.h"
#include "oldversion/ui/settings/HelpTexts.h"

class FeaturesViewController : public HelpTextViewController {
  public:
    FeaturesViewController();

    const std::vector<QString>& sections() const { return page_.sections; }
    const std::vector<std::vector<QString>>& features() const { return page_.features; }
    void Done();

    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView*, IndexPath indexPath) override;
    double heightForHeaderInSection(TableView*, int) override { return 30; }

  protected:
    void viewDidLoad() override;
    Reader readPage(bool translated) const override;
    void showPage(std::any page) override;

  private:
    QString itemText(IndexPath indexPath) const;
    HelpFeatures page_;
};

class FAQViewController : public HelpTextViewController {
  public:
    FAQViewController();

    const std::vector<FAQObject>& faqsArray() const { return faqs_; }

    int numberOfRowsInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView*, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;
    Reader readPage(bool translated) const override;
    void showPage(std::any page) override;

  private:
    QString questionText(int row) const;
    std::vector<FAQObject> faqs_;
};

class QFont;
// The height of a text in the font, wrapped at the width, at most maxHeight.
double HelpTextHeight(const QString& text, const QFont& font, int width, int maxHeight);
