// The kept search of a working set answers like the container's own search,
// for a table of texts, and follows the changes it is told about.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/model/QXContactSearchIndex.h"
#include "services/model/QXSourceContainer.h"

namespace {

std::shared_ptr<QXContactObj> person(const std::string& first, const std::string& last, const std::string& phone,
                                     const std::string& note = "") {
    auto contact = std::make_shared<QXContactObj>();
    contact->setFirstName(first);
    contact->setLastName(last);
    contact->setNote(note);
    if (!phone.empty()) {
        QXLabeledString p(std::shared_ptr<QXCLabeledString>{});
        p.setValue(phone);
        contact->setPhoneNumbers({p});
    }
    return contact;
}

std::vector<int32_t> indexes(const QXSourceContainer::ContactObjList& contacts) {
    std::vector<int32_t> out;
    for (const auto& c : contacts) out.push_back(c->index());
    return out;
}

TEST(QXContactSearchIndex, FindsWhatTheContainerFinds) {
    QXSourceContainer container;
    container.addContacts({person("Ann", "Lee", "(555) 010-0"), person("Anna", "Bell", ""),
                           person("Stra\xC3\x9F" "e", "M\xC3\xBC" "ller", "", "n\xC3\xA4" "chste Woche"),
                           person("\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", "", "+44 20"),
                           person("", "", "", "   "), person("\xE6\x97\xA5\xE6\x9C\xAC", "Tanaka", "")});
    container.sortContacts();
    QXContactSearchIndex index;
    for (const char* text : {"", "an", "AN", "ann ", " ", "   ", "5550100", "555 ", "ss", "\xC3\x9F",
                             "M\xC3\x9CLLER", "\xC3\x84" "CHSTE", "\xCF\x83", "\xCF\x82", "\xE6\x9C\xAC",
                             "tanaka", "zz", "+44"}) {
        const auto expected = container.getAllContacts(text);
        const auto found = index.search(container, text);
        ASSERT_EQ(indexes(found), indexes(expected)) << text;
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i]->getQXCContact(), expected[i]->getQXCContact()) << "the container's own records";
    }
    EXPECT_EQ(index.size(), 6u);
}

TEST(QXContactSearchIndex, FollowsForgottenChangesAndGoneContacts) {
    QXSourceContainer container;
    auto ann = person("Ann", "Lee", "");
    container.addContacts({ann, person("Bob", "Brown", "")});
    QXContactSearchIndex index;
    EXPECT_EQ(indexes(index.search(container, "ann")), (std::vector<int32_t>{0}));

    ann->setFirstName("Zoe");
    EXPECT_EQ(index.search(container, "zoe").size(), 0u) << "not told yet";
    index.forget(*ann);
    EXPECT_EQ(indexes(index.search(container, "zoe")), (std::vector<int32_t>{0}));
    EXPECT_TRUE(index.search(container, "ann").empty());

    // A deleted contact is not found; one added later is.
    container.deleteContact(0);
    EXPECT_TRUE(index.search(container, "zoe").empty());
    container.addContact(person("Annie", "New", ""));
    EXPECT_EQ(indexes(index.search(container, "annie")), (std::vector<int32_t>{2}));
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(indexes(index.search(container, "b")), indexes(container.getAllContacts("b")));
}

// A snapshot handed to a background search keeps the words it was taken
// with while the index forgets, follows and clears.
TEST(QXContactSearchIndex, ASnapshotKeepsItsWords) {
    QXSourceContainer container;
    auto ann = person("Ann", "Lee", "");
    container.addContacts({ann, person("Bob", "Brown", "")});
    QXContactSearchIndex index;
    const auto before = index.snapshot(container);
    ASSERT_EQ(before->size(), 2u);
    ann->setFirstName("Zoe");
    index.forget(*ann);
    container.addContact(person("Annie", "New", ""));
    EXPECT_EQ(indexes(index.search(container, "zoe")), (std::vector<int32_t>{0}));
    index.clear();
    const auto hits = before->holding("ann");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].get(), ann->getQXCContact());
    EXPECT_TRUE(before->holding("zoe").empty());
    EXPECT_EQ(before->size(), 2u);
    EXPECT_EQ(index.snapshot(container)->holding("ann").size(), 1u) << "Annie, folded anew";
}

// The index walks the display order only when it changed since the last
// search: while it did not, each search answers from the same words; after
// any change (here through a copy of the order folded apart and adopted, as
// a book's worker folds them) the hits follow.
TEST(QXContactSearchIndex, TheWordsAreFollowedOnlyWhenTheOrderChanged) {
    QXSourceContainer container;
    container.addContacts({person("Ann", "Lee", ""), person("Bob", "Brown", ""), person("Anne", "Abel", "")});
    QXContactSearchIndex index;
    const auto first = index.snapshot(container);
    EXPECT_EQ(index.snapshot(container), first) << "nothing changed: the same words";

    // Folded apart from a copy of the order, then adopted: no second walk.
    QXContactSearchIndex apart;
    apart.prepare(QXCDisplayOrder(container.getQXCSourceContainer()->displayOrder));
    QXContactSearchIndex kept;
    kept.adopt(std::move(apart));
    const auto adopted = kept.snapshot(container);
    EXPECT_EQ(kept.snapshot(container), adopted);
    EXPECT_EQ(adopted->size(), 3u);

    container.sortContacts();
    EXPECT_EQ(indexes(kept.search(container, "ann")), indexes(container.getAllContacts("ann")));
    const auto sorted = kept.snapshot(container);
    container.sortContacts();  // already sorted: nothing to follow
    EXPECT_EQ(kept.snapshot(container), sorted);
    container.getQXCSourceContainer()->reorderContactsByContactIndex({1, 0});
    EXPECT_EQ(indexes(kept.search(container, "")), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(indexes(kept.search(container, "b")), (std::vector<int32_t>{1}));
    EXPECT_EQ(indexes(kept.search(container, "ann")), (std::vector<int32_t>{0}));
}

}  // namespace
