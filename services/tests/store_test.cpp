/*
 * Exercises the local store and its manager on real folders: immediate and deferred opening, a
 * damaged database, and storing, searching, ordering and deleting contacts. Tests that need a
 * state of their own point the home variable at a temporary folder and then make a store there;
 * the others work on the shared store. The order of the locals matters, because they are destroyed
 * in reverse: first the store, then the home variable is put back, then the temporary folder
 * object goes, and last the shared store is opened again.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/store/QXContactManager.h"
#include "services/store/QXLocalDB.h"
#include "services/tests/ServicesTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Points TABULON_HOME at another folder for the life of the object.
class ScopedHome {
  public:
    // The variable must already be set, since a std::string cannot be built from a null pointer.
    // The old value is copied, because the text getenv points to may change with the next setenv.
    explicit ScopedHome(const std::string& path) : saved(getenv("TABULON_HOME")) {
        setenv("TABULON_HOME", path.c_str(), 1);
    }
    ~ScopedHome() { setenv("TABULON_HOME", saved.c_str(), 1); }

  private:
    std::string saved;
};

// SQLite's temporary folder is process-wide and follows the last store
// opened; a test that opens a store of its own hands it back to the shared
// store when it ends (after its own home is restored and before it is removed).
struct ReopenSharedStoreAtEnd {
    // This uses EXPECT because gtest's fatal assertions cannot be used in constructors or
    // destructors.
    ~ReopenSharedStoreAtEnd() { EXPECT_EQ(QXLocalDB::shared().open(), 0); }
};

std::shared_ptr<QXContactObj> storePerson(const std::string& first, const std::string& last = "") {
    auto contact = std::make_shared<QXContactObj>();
    contact->setFirstName(first);
    contact->setLastName(last);
    return contact;
}

TEST(QXLocalDB, SharedStoreOpensUnderTheFreshHome) {
    QXLocalDB& store = QXLocalDB::shared();
    ASSERT_EQ(store.open(), 0);
    std::string library = servicesTestHome() + "/Library/";
    EXPECT_EQ(store.libraryFilePath(), library);
    EXPECT_EQ(store.documentFilePath(), servicesTestHome() + "/Documents/");
    EXPECT_TRUE(fs::is_regular_file(library + "qxcontacts.db"));
    EXPECT_TRUE(fs::is_directory(library + "files"));
    EXPECT_TRUE(fs::is_directory(library + "tempfiles"));
    // Asking for the folder also creates it, as the directory check below shows.
    std::string folder = store.getLocalContactsImageFolder("12");
    EXPECT_EQ(folder, library + "files/local_contacts/source_12/");
    EXPECT_TRUE(fs::is_directory(folder));

    EXPECT_EQ(store.close(), 0);
    std::vector<std::shared_ptr<QXContactSource>> sources;
    EXPECT_EQ(QXContactManager::shared().getAllContactSources(sources), 0)
        << "the store stays open after close";
}

TEST(QXLocalDB, PhotoFoldersBeforeOpenStayUnderTheLibrary) {
    ReopenSharedStoreAtEnd reopen;
    ScopedTempDir home;
    ScopedHome scoped(home.path());
    // The store is never opened here, so the path must come from the home variable alone, and the
    // folder must be made on request.
    QXLocalDB store;
    std::string folder = store.getDevContactsImageFolder("abc");
    EXPECT_EQ(folder, home.path() + "/Library/files/dev_contacts/source_abc/");
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(QXLocalDB, CorruptDatabaseFailsWithAnError) {
    ReopenSharedStoreAtEnd reopen;
    ScopedTempDir home;
    ScopedHome scoped(home.path());
    fs::create_directories(home / "Library");
    // An SQLite file starts with a fixed header, so 4096 bytes of 'x' are refused as not being a
    // database.
    writeBytes(home / "Library/qxcontacts.db", std::string(4096, 'x'));
    QXLocalDB store;
    EXPECT_EQ(store.open(), -101);
    // A manager can be built on a store that failed to open. Its reads then give a negative code,
    // leave the list empty and record an error with the code of the failed open.
    QXContactManager manager(store);
    std::vector<std::shared_ptr<QXContactSource>> sources;
    EXPECT_LT(manager.getAllContactSources(sources), 0);
    EXPECT_TRUE(sources.empty());
    auto error = manager.qxError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->retCode(), -101);
    // A later call says why the store is not open.
    EXPECT_NE(error->localizedMessage().find("not open: file is not a database"), std::string::npos)
        << error->localizedMessage();
    EXPECT_EQ(readBytes(home / "Library/qxcontacts.db"), std::string(4096, 'x'))
        << "the damaged file is left as it was";
}

// An open handed to the next use runs once, before the first operation of
// whichever thread comes first; the others wait for it. The folders are made
// at once. A damaged file is reported once, read as before, and left alone.
TEST(QXLocalDB, AnOpenHandedToTheNextUseRunsOnceBeforeEveryOperation) {
    ReopenSharedStoreAtEnd reopen;
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged file" : "new file");
        ScopedTempDir home;
        ScopedHome scoped(home.path());
        fs::create_directories(home / "Library");
        if (damaged) writeBytes(home / "Library/qxcontacts.db", std::string(4096, 'x'));
        QXLocalDB store;
        QXContactManager manager(store);
        std::atomic<int> runs{0};
        // It starts at 1, a value neither round expects, so a callback that never ran cannot pass
        // for a success.
        std::atomic<int> result{1};
        // The callback may run on one of the four readers or on this thread, hence the atomics. It
        // refers to locals, so the open has to be over before this round of the loop ends.
        ASSERT_EQ(manager.openStoreBeforeNextUse([&](int rc) {
            ++runs;
            result = rc;
        }), 0);
        EXPECT_TRUE(fs::is_directory(home / "Library/files"));
        EXPECT_TRUE(fs::is_directory(home / "Library/tempfiles"));
        // In the first round the missing file proves that SQLite has not touched the folder yet;
        // in the second the file was put there by the test.
        EXPECT_EQ(fs::exists(home / "Library/qxcontacts.db"), damaged) << "not opened yet";
        EXPECT_EQ(runs, 0);

        std::vector<int> read(4, 1);
        std::vector<std::thread> threads;
        for (int& rc : read) {
            // Each thread writes only its own element, and the vector is not resized while they
            // run, so the references stay valid without a lock.
            threads.emplace_back([&manager, &rc] {
                std::vector<std::shared_ptr<QXContactSource>> sources;
                rc = manager.getAllContactSources(sources);
            });
        }
        // This thread competes with the readers for the pending open. Whoever wins, the callback
        // must have run exactly once after the joins.
        manager.runPendingOpen();
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(result, damaged ? -101 : 0);
        for (int rc : read) {
            if (damaged)
                EXPECT_LT(rc, 0);
            else
                EXPECT_EQ(rc, 0);
        }
        if (damaged)
            EXPECT_EQ(readBytes(home / "Library/qxcontacts.db"), std::string(4096, 'x'));
        else
            EXPECT_TRUE(fs::is_regular_file(home / "Library/qxcontacts.db"));
    }
}

// A store of its own in a fresh home, so that error state and contents are
// this test's alone.
class ManagerTest : public ::testing::Test {
  protected:
    // The initializer may use home because home is declared before scoped. The store is opened in
    // the body, when the variable already points at the new folder.
    ManagerTest() : scoped(home.path()) {
        EXPECT_EQ(store.open(), 0);
        manager = std::make_unique<QXContactManager>(store);
    }
    // Keep this member first, so that it is destroyed last. The manager comes after the store it
    // works on and is therefore destroyed before it.
    ReopenSharedStoreAtEnd reopen;
    ScopedTempDir home;
    ScopedHome scoped;
    QXLocalDB store;
    std::unique_ptr<QXContactManager> manager;
};

TEST_F(ManagerTest, ErrorsAndNotFound) {
    EXPECT_FALSE(manager->qxError().has_value());
    std::vector<std::shared_ptr<QXContactSource>> sources;
    EXPECT_EQ(manager->getAllContactSources(sources), 0);
    EXPECT_TRUE(sources.empty());

    std::string sourceId = "untouched";
    // Both outputs start with values of the caller's, to show that a lookup that finds nothing
    // leaves them alone.
    auto contact = storePerson("caller");
    auto out = contact;
    // Single lookups return 1 for found, 0 for absent and a negative code for failure. "999" is a
    // well-formed id without a contact, so it gives 0 and not an error.
    EXPECT_EQ(manager->getContact("999", sourceId, out), 0);
    EXPECT_EQ(sourceId, "untouched");
    EXPECT_EQ(out, contact);

    std::shared_ptr<QXContactSource> source;
    // An id that is not a number is a failure, unlike an unknown number.
    EXPECT_EQ(manager->getContactSource("not a number", source), -101);
    EXPECT_EQ(source, nullptr);
    auto error = manager->qxError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->retCode(), -101);
    EXPECT_NE(error->localizedMessage().find("The app failed with an internal error."),
              std::string::npos);
    EXPECT_EQ(manager->getAllContactSources(sources), 0);
    EXPECT_TRUE(manager->qxError().has_value()) << "a success keeps the last failure";

    // An empty order list is accepted, while a null contact is refused with a negative code.
    EXPECT_EQ(manager->updateContactsOrderNo("1", {}), 0);
    EXPECT_LT(manager->addContact("1", nullptr), 0);
}

TEST_F(ManagerTest, StoredObjectsCarryTheirIds) {
    auto source = QXContactSource::initWithFileName("friends.vcf", "");
    ASSERT_EQ(manager->addContactSource(source), 0);
    ASSERT_FALSE(source->identifier().empty());

    auto container = std::make_shared<QXSourceContainer>();
    auto contact = storePerson("Ann", "Lee");
    // The contact joins the container before it is stored, so the id given to it by addContact can
    // be looked for through the container afterwards.
    container->addContact(contact);
    ASSERT_EQ(manager->addContact(source->identifier(), contact), 0);
    EXPECT_FALSE(contact->identifier().empty());
    std::shared_ptr<QXContactObj> shared;
    ASSERT_EQ(container->getContactByIndex(contact->index(), shared), 1);
    EXPECT_EQ(shared->identifier(), contact->identifier()) << "the container shares the contact";

    std::string sourceId;
    std::shared_ptr<QXContactObj> read;
    ASSERT_EQ(manager->getContact(contact->identifier(), sourceId, read), 1);
    EXPECT_EQ(sourceId, source->identifier());
    EXPECT_EQ(read->fullName(), "Ann Lee");

    std::vector<QXSkeletonSource> hits;
    // The search ignores case: "ann" finds "Ann Lee". A hit carries contact ids, not the contacts
    // themselves.
    ASSERT_EQ(manager->searchAllContacts("ann", hits), 0);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].getContactId(0), contact->identifier());

    // The source object keeps its id after the deletion, so the same id can be used to show that
    // the stored source is gone.
    ASSERT_EQ(manager->deleteContactSource(source), 0);
    std::shared_ptr<QXSourceContainer> loaded;
    EXPECT_EQ(manager->loadSourceContainer(source->identifier(), loaded), 0);
    EXPECT_EQ(loaded, nullptr);
}

// An empty search text selects every contact, in the container's current order.
std::vector<std::string> names(const QXSourceContainer& container) {
    std::vector<std::string> out;
    for (const auto& contact : container.getAllContacts("")) out.push_back(contact->fullName());
    return out;
}

TEST(QXSourceContainerStore, SortAndSaveStoresTheOrder) {
    ASSERT_EQ(QXLocalDB::shared().open(), 0);
    QXContactManager& manager = QXContactManager::shared();
    auto container =
        std::make_shared<QXSourceContainer>(QXContactSource::initWithFileName("sorted.xlsx", ""));
    for (const char* name : {"Charlie", "\xC3\xA9lise", "bob", "Alice", "Zed"}) {
        container->addContact(storePerson(name));
    }
    ASSERT_EQ(manager.addSourceContainer(container), 0);
    // The shared store may hold sources of other tests, so everything below goes through this id.
    std::string sourceId = container->source()->identifier();
    ASSERT_FALSE(sourceId.empty());

    EXPECT_EQ(container->sortContactsAndSave(QXContactManager::shared()), 0);
    // Plain byte order would give Alice, Charlie, Zed, bob and then the accented name. Collation
    // ignores case here and places the accented e between C and Z.
    std::vector<std::string> expected = {"Alice", "bob", "Charlie", "\xC3\xA9lise", "Zed"};
    EXPECT_EQ(names(*container), expected);

    std::shared_ptr<QXSourceContainer> loaded;
    ASSERT_EQ(manager.loadSourceContainer(sourceId, loaded), 1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(names(*loaded), expected) << "the stored order comes back";

    // A reload replaces the contents and keeps the device objects.
    loaded->updateDevContactByIndex(0, std::make_shared<DevContact>());
    // A reload reports success as 0, whereas loadSourceContainer reports a found source as 1.
    ASSERT_EQ(manager.reloadSourceContainer(sourceId, loaded), 0);
    EXPECT_EQ(names(*loaded), expected);
    EXPECT_EQ(loaded->cnContacts().size(), 1u);
}

// An import stores its file's order; the book comes back in the collation
// order of its full names, within a letter as across letters.
TEST(QXSourceContainerStore, ALoadedBookIsInCollationOrder) {
    ASSERT_EQ(QXLocalDB::shared().open(), 0);
    QXContactManager& manager = QXContactManager::shared();
    auto container =
        std::make_shared<QXSourceContainer>(QXContactSource::initWithFileName("import.xlsx", ""));
    for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{
             {"\xC3\x89lodie", "Roux"}, {"Emma", "Stone"}, {"Zo\xC3\xAB", "Li"}, {"Emma", "Brown"},
             {"\xC3\x89lodie", "Blanc"}, {"eve", ""}, {"Adam", ""}}) {
        container->addContact(storePerson(first, last));
    }
    ASSERT_EQ(manager.addSourceContainer(container), 0);
    const std::string sourceId = container->source()->identifier();
    // The accented E sorts with the plain one, so the next letter decides: "l" puts Élodie before
    // Emma, and "v" puts eve after both. Equal first names are ordered by last name, Blanc before
    // Roux and Brown before Stone.
    const std::vector<std::string> expected = {"Adam",       "\xC3\x89lodie Blanc", "\xC3\x89lodie Roux",
                                               "Emma Brown", "Emma Stone",          "eve",
                                               "Zo\xC3\xAB Li"};
    std::shared_ptr<QXSourceContainer> loaded;
    ASSERT_EQ(manager.loadSourceContainer(sourceId, loaded), 1);
    EXPECT_EQ(names(*loaded), expected);
    std::vector<std::string> found;
    // Five of the seven names contain an "o"; only Adam and eve drop out.
    for (const auto& contact : loaded->getAllContacts("o")) found.push_back(contact->fullName());
    EXPECT_EQ(found, (std::vector<std::string>{"\xC3\x89lodie Blanc", "\xC3\x89lodie Roux", "Emma Brown",
                                               "Emma Stone", "Zo\xC3\xAB Li"}))
        << "search results keep that order";
    ASSERT_EQ(manager.reloadSourceContainer(sourceId, loaded), 0);
    EXPECT_EQ(names(*loaded), expected);
}

}  // namespace
