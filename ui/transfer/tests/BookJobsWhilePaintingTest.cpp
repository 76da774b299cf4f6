// The jobs that change a 20,000-contact book run while the test paints the
// shown screen over and over: a reload after a change, an import into the
// shown book (and the reload it leads to), a merge of a set of duplicates
// in the shown book, and the confirmation page's new
// order and counts after a list changed the read contacts. No screen may read
// a working set a job writes; the ThreadSanitizer pass runs these tests, and
// here they check that the counts come right once the jobs are done.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXMergedContact.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/tests/UiMainTestSupport.h"
#include "ui/transfer/QXImportContainerVC.h"
#include "ui/transfer/QXImportSuccessVC.h"

namespace {

constexpr int kBookContacts = 20000;

class BookJobsWhilePaintingTest : public UiMainTest {
  protected:
    void SetUp() override {
        UiMainTest::SetUp();
        ASSERT_EQ(QXLocalDB::shared().open(), 0);
        auto container = std::make_shared<QXSourceContainer>();
        container->source()->setTitle("Big");
        for (int i = 0; i < kBookContacts; ++i)
            container->addContact(makeTestContact("P" + std::to_string(i % 500), "Q" + std::to_string(i),
                                                  i % 3 == 0 ? "" : "555" + std::to_string(i % 700)));
        ASSERT_EQ(QXContactManager::shared().addSourceContainer(container), 0);
        book_ = container->source();
    }
    void TearDown() override {
        GlobalQueue::shared().waitIdle();
        window_.reset();
        pump();
        UiMainTest::TearDown();
    }

    ScreenDriver show(Screen* root) {
        window_ = std::make_unique<AppWindow>();
        window_->resize(414, 736);
        nav_ = new NavigationController(root);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        ScreenDriver driver(window_.get(), &clock_, screenshotFolder());
        driver.pump();
        return driver;
    }
    void settle(ScreenDriver& driver) { EXPECT_TRUE(driver.settle()); }
    // Paints the window and lets the main queue run, again and again, until
    // no job is left; gives the number of paints.
    int paintWhileJobsRun(ScreenDriver& driver) {
        int paints = 0;
        do {
            const QImage drawn = window_->grab().toImage();
            EXPECT_FALSE(drawn.isNull());
            driver.runMainQueueOnce();
            QCoreApplication::processEvents();
            ++paints;
        } while (!GlobalQueue::shared().idle());
        settle(driver);
        return paints;
    }
    static std::string row(QXBaseTableViewController* screen, size_t at) {
        const auto rows = ScreenDriver::describeTable(screen->tableView());
        return at < rows.size() ? rows[at] : std::string();
    }
    // A screen over `screen` that goes again, so that `screen` appears anew.
    void coverAndUncover(ScreenDriver& driver, QXBaseViewController* screen,
                         const std::shared_ptr<QXSourceContainer>& container) {
        QXScreenRoutes::showPlaceholder(screen, "Export", container);
        driver.pump();
        nav_->popViewControllerAnimated(false);
    }
    QXSourceMainVC* openBook(ScreenDriver& driver) {
        auto* main = new QXSourceMainVC();
        main->source = book_;
        driver = show(main);
        paintWhileJobsRun(driver);
        EXPECT_EQ(row(main, 2), "Contacts|" + std::to_string(kBookContacts));
        return main;
    }

    std::shared_ptr<QXContactSource> book_;
    std::unique_ptr<AppWindow> window_;
    NavigationController* nav_ = nullptr;
};

TEST_F(BookJobsWhilePaintingTest, AReloadAfterAChange) {
    ScreenDriver driver(nullptr, &clock_, screenshotFolder());
    QXSourceMainVC* main = openBook(driver);
    ASSERT_NE(main->container, nullptr);
    std::shared_ptr<QXContactObj> first;
    ASSERT_EQ(main->container->getContactByNo(0, first), 1);
    ASSERT_EQ(QXContactManager::shared().deleteContact(book_->identifier(), first->identifier()), 0);
    main->container->setDataChanged(true);
    coverAndUncover(driver, main, main->container);
    paintWhileJobsRun(driver);
    EXPECT_EQ(row(main, 2), "Contacts|" + std::to_string(kBookContacts - 1));
    EXPECT_FALSE(main->container->dataChanged());
}

TEST_F(BookJobsWhilePaintingTest, AnImportIntoTheShownBook) {
    ScreenDriver driver(nullptr, &clock_, screenshotFolder());
    QXSourceMainVC* main = openBook(driver);
    auto read = std::make_shared<QXSourceContainer>();
    for (int i = 0; i < 300; ++i) read->addContact(makeTestContact("New" + std::to_string(i), "R", "777"));
    read->regenDupNoContacts();
    auto* page = new QXImportContainerVC();
    page->container = main->container;
    page->fromContainer = read;
    page->importMainParentVC = main;
    nav_->pushViewController(page, false);
    driver.pump();
    ASSERT_TRUE(driver.tap("Import"));
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_GT(paintWhileJobsRun(driver), 0);
    ASSERT_NE(dynamic_cast<QXImportSuccessVC*>(nav_->topViewController()), nullptr);
    ASSERT_TRUE(driver.tap("OK"));
    // Back on the book's screen, which loads the book anew.
    paintWhileJobsRun(driver);
    EXPECT_EQ(nav_->topViewController(), main);
    EXPECT_EQ(row(main, 2), "Contacts|" + std::to_string(kBookContacts + 300));
}

TEST_F(BookJobsWhilePaintingTest, AMergeOfDuplicatesInTheShownBook) {
    ScreenDriver driver(nullptr, &clock_, screenshotFolder());
    QXSourceMainVC* main = openBook(driver);
    ASSERT_NE(main->container, nullptr);
    // The set of one phone number, in display order.
    std::vector<std::shared_ptr<QXContactObj>> set;
    for (const auto& contact : main->container->getAllContacts(""))
        for (const auto& phone : contact->phoneNumbers())
            if (phone.value() == "5551") set.push_back(contact);
    ASSERT_GT(set.size(), 10u);
    QXMergedContact model(set, main->container->getContactsGroups(set));
    QXBookService& service = QXBookService::shared();
    std::optional<QXBookError> result;
    service.run(service.mergeContacts(main->container, set, model.getMergedContact(), model.getMergedGroups()),
                [&](const QXBookError& error) { result = error; });
    EXPECT_GT(paintWhileJobsRun(driver), 0);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->failed()) << result->message;
    const int left = kBookContacts - static_cast<int>(set.size()) + 1;
    EXPECT_EQ(main->container->getContactsCount(), left);
    EXPECT_TRUE(main->container->dataChanged());
    // Shown again, the book's screen counts what the store holds.
    coverAndUncover(driver, main, main->container);
    paintWhileJobsRun(driver);
    EXPECT_EQ(row(main, 2), "Contacts|" + std::to_string(left));
    std::shared_ptr<QXSourceContainer> stored;
    ASSERT_EQ(QXContactManager::shared().loadSourceContainer(book_->identifier(), stored), 1);
    EXPECT_EQ(stored->getContactsCount(), left);
}

TEST_F(BookJobsWhilePaintingTest, TheConfirmationPageOrdersAndCountsAChangedReadSetAnew) {
    auto target = std::make_shared<QXSourceContainer>();
    auto read = std::make_shared<QXSourceContainer>();
    for (int i = kBookContacts; i > 0; --i)
        read->addContact(makeTestContact("P" + std::to_string(i % 500), "Q", i % 2 == 0 ? "" : "555"));
    read->regenDupNoContacts();
    auto* page = new QXImportContainerVC();
    page->container = target;
    page->fromContainer = read;
    ScreenDriver driver = show(page);
    EXPECT_EQ(row(page, 3), "Contacts|" + std::to_string(kBookContacts));
    read->setDataChanged(true);
    coverAndUncover(driver, page, read);
    paintWhileJobsRun(driver);
    EXPECT_EQ(page->fromContainer, read);
    EXPECT_FALSE(read->dataChanged());
    EXPECT_EQ(row(page, 3), "Contacts|" + std::to_string(kBookContacts));
}

}  // namespace
