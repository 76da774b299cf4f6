/*
 * Checks the folded search words against the container's own search: both are asked the same
 * texts, and the contacts passed must be the same records in the same order. The words are built
 * once from the full contact list, and filter() answers with positions in that list, so a position
 * means something only while that list is kept unchanged beside the words.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/model/QXContactSearchWords.h"
#include "services/model/QXSourceContainer.h"

namespace {

std::shared_ptr<QXContactObj> contact(const std::string& first, const std::string& last, const std::string& phone,
                                      const std::string& email, const std::string& note = "") {
    auto c = std::make_shared<QXContactObj>();
    c->setFirstName(first);
    c->setLastName(last);
    c->setNote(note);
    if (!phone.empty()) {
        QXLabeledString p(std::shared_ptr<QXCLabeledString>{});
        p.setValue(phone);
        c->setPhoneNumbers({p});
    }
    if (!email.empty()) {
        QXLabeledString e(std::shared_ptr<QXCLabeledString>{});
        e.setValue(email);
        c->setEmailAddresses({e});
    }
    return c;
}

// The folded words pass exactly the contacts the container's filter passes,
// in the same order, for texts of every kind.
TEST(QXContactSearchWords, PassesWhatTheContainersFilterPasses) {
    QXSourceContainer container;
    container.addContacts({
        contact("Ann", "Lee", "+1 (555) 010-0", "ann@example.com"),
        contact("Émile", "Zola", "", "", "Straße 5"),
        contact("Σίσυφος", "", "555 0101", ""),
        contact("", "", "", "nobody@EXAMPLE.com"),
        contact("李", "小龍", "", "", "日本語テキスト"),
        contact("", "", "", ""),
        contact("Bob", "", "", ""),
        contact("ob", "Bo", "", ""),
    });
    const auto contacts = container.getAllContacts("");
    const QXContactSearchWords words(contacts);
    ASSERT_EQ(words.size(), contacts.size());
    // 5550100 fits Ann's number by its digits alone, +1 (555) 010-0 being 15550100 without
    // punctuation. "b b" spans first and last name of "ob Bo", "\xFF" is not valid UTF-8, and the
    // last text is 李 written as bytes.
    const std::string texts[] = {"", "a", "ANN", "lee ", "5550100", "555", "(555)", "émile", "ÉMILE", "strasse",
                                 "STRASSE", "σ", "ΣΊΣ", "example.com", "小", "テキ", " ", "  ", "zz", "\xFF", "e", "b b", "e b", "bo", "ob", "lee ann", "\xE6\x9D\x8E"};
    for (const auto& text : texts) {
        std::vector<const QXCContact*> expected;
        for (const auto& c : container.getAllContacts(text)) expected.push_back(c->getQXCContact());
        std::vector<const QXCContact*> got;
        // Comparing record addresses rather than field values also tells apart two contacts that
        // look alike.
        for (size_t position : words.filter(text)) got.push_back(contacts[position]->getQXCContact());
        EXPECT_EQ(got, expected) << '"' << text << '"';
    }
}

TEST(QXContactSearchWords, AnEmptyListPassesNothing) {
    const QXContactSearchWords words(std::vector<std::shared_ptr<QXContactObj>>{});
    EXPECT_TRUE(words.filter("").empty());
    EXPECT_TRUE(words.filter("a").empty());
}

}  // namespace
