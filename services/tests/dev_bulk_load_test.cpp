// A large account loaded into a source container (its contacts converted on
// several threads, its members read in one go) must be exactly what the
// contact-by-contact conversion and the per-group member reads give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/device/QXDevContactMap.h"
#include "services/tests/dev_test_support.h"

namespace {

class DevBulkLoad : public DevBridgeTest {};

std::string describe(const QXCContact& c) {
    std::string json;
    c.toJson(json);
    return c.devContactId + "|" + std::to_string(c.contactType) + std::to_string(c.nameOrder) +
           "|" + std::to_string(c.hasImage) + c.imageFilePath + "|" +
           json.substr(0, json.find("\"mod")) + "|" + std::to_string(json.size());
}

TEST_F(DevBulkLoad, ManyBatchesGiveWhatOneByOneConversionGives) {
    // Enough contacts for many hand-overs, with odd cases among them: repeated
    // and empty values, organisations, a CJK name, photos, invalid UTF-8.
    std::vector<DevContact> contacts;
    for (int i = 0; i < 1300; ++i) {
        DevContact c = devPerson(i % 7 ? "Given" + std::to_string(i % 97) : "",
                                 i % 11 ? "Family" + std::to_string(i % 89) : "",
                                 "+1 555 " + std::to_string(i % 300));
        if (i % 13 == 0)
            c.phoneNumbers.push_back(
                {kDevLabelPhoneNumberMobile, "+1 555 " + std::to_string(i % 300)});
        if (i % 5 == 0) c.phoneNumbers.push_back({"", ""});
        if (i % 7 == 0) c.organizationName = "Org " + std::to_string(i);
        if (i % 17 == 0) c.contactType = DevContactType::Organization;
        if (i % 19 == 0) c.familyName = "\xE7\x8E\x8B";
        if (i % 23 == 0) c.note = std::string("bad \xFF byte");
        if (i % 4 == 0) c.imageData = "photo " + std::to_string(i);
        c.emailAddresses.push_back(
            {"_$!<Anniversary>!$_ long label", "p" + std::to_string(i) + "@x.org"});
        contacts.push_back(std::move(c));
    }
    std::vector<std::string> ids = addContacts(contacts);
    std::vector<std::string> odd, even;
    for (size_t i = 0; i < ids.size(); ++i) (i % 2 ? odd : even).push_back(ids[i]);
    addGroup("Odd", odd);
    addGroup("Even", even);
    addGroup("Nobody", {});

    QXDevContactManager bridge;
    std::shared_ptr<QXContactSource> source;
    for (const auto& s : bridge.loadSources())
        if (s->devSourceId() == account) source = s;
    ASSERT_TRUE(source);

    // The reference: each stored contact converted on its own, in store order.
    std::vector<std::string> expected;
    for (const DevContact& dev : deviceContacts())
        expected.push_back(describe(
            *QXDevContactMap::initWithCNContact(dev, source->imageFolder())->getQXCContact()));

    for (bool withDevContacts : {false, true}) {
        std::shared_ptr<QXSourceContainer> container;
        bridge.loadSource(source, container, withDevContacts);
        ASSERT_TRUE(container);
        QXCSourceContainer& core = *container->getQXCSourceContainer();
        ASSERT_EQ(core.contacts.size(), expected.size());
        size_t index = 0;
        for (const auto& [at, contact] : core.contacts) {
            EXPECT_EQ(at, static_cast<int32_t>(index));
            EXPECT_EQ(describe(*contact), expected[index]) << index;
            ++index;
        }
        EXPECT_EQ(container->cnContacts().size(), withDevContacts ? expected.size() : 0u);
        if (withDevContacts) {
            EXPECT_EQ(*container->cnContacts().at("7"), fetch(ids[7]));
        }

        // Each group's members in the order of a per-group read.
        auto groups = container->getAllGroups("");
        ASSERT_EQ(groups.size(), 3u);
        for (const auto& group : groups) {
            std::vector<std::string> members;
            for (int32_t member : core.groupMembers[group->index()])
                members.push_back(core.contacts.at(member)->devContactId);
            EXPECT_EQ(members, bridge.loadGroupDevContactIds(*group)) << group->name();
        }
        EXPECT_EQ(core.groupMembers[groups[0]->index()].size(), odd.size());
    }
}

}  // namespace
