/*
 * Checks how the wrappers for contact sources and groups derive their texts and share their
 * records, and how two string helpers treat blank, short and malformed input. Sources are built
 * from a file name or a device container, groups from a device group or a bare name. Some tests
 * then put a second wrapper over the same record, which separates what the record holds from what
 * belongs to one object alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/contacts/DevContainer.h"
#include "platform/contacts/DevGroup.h"
#include "services/model/QXCommonUtil.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactSource.h"
#include "services/store/QXContactManager.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

// The title is the name up to its last dot: "my.list.vcf" gives "my.list", "abc." loses just the
// dot, ".xlsx" leaves nothing, and a name without a dot is kept whole.
TEST(QXContactSource, TitleFromFileName) {
    struct Case {
        std::string fileName;
        std::string title;
    } cases[] = {
        {"contacts.xlsx", "contacts"},
        {"my.list.vcf", "my.list"},
        {"abc.", "abc"},
        {".xlsx", ""},
        {"noext", "noext"},
        {"book.backup.xls", "book.backup"},
        {"", ""},
    };
    for (const Case& c : cases) {
        auto source = QXContactSource::initWithFileName(c.fileName, "/photos/");
        EXPECT_EQ(source->title(), c.title) << c.fileName;
        EXPECT_EQ(source->sourceFrom(), QXCSourceFromFile);
        EXPECT_EQ(source->sourceType(), QXCSourceTypeLocal);
        EXPECT_EQ(source->imageFolder(), "/photos/");
        EXPECT_FALSE(source->hasIcon());
        EXPECT_EQ(source->identifier(), "");
    }
}

TEST(QXContactSource, FromDeviceContainer) {
    // Three spaces count as no name, so the title falls back to a fixed text, while devAccountName
    // keeps the raw spaces.
    DevContainer blank{"container-1", "   ", DevContainerType::Unassigned};
    auto source = QXContactSource::initWithCNContainer(blank, QXContactManager::shared());
    EXPECT_EQ(source->title(), "Your phone's contacts");
    EXPECT_EQ(source->devAccountName(), "   ");
    EXPECT_EQ(source->devAccountType(), "");
    EXPECT_EQ(source->devSourceId(), "container-1");
    EXPECT_EQ(source->sourceFrom(), QXCSourceFromDevice);
    EXPECT_TRUE(std::filesystem::is_directory(source->imageFolder())) << source->imageFolder();
    EXPECT_NE(source->imageFolder().find("dev_contacts/source_container-1/"), std::string::npos);

    DevContainer exchange{"c/2", "Work", DevContainerType::Exchange};
    auto work = QXContactSource::initWithCNContainer(exchange, QXContactManager::shared());
    EXPECT_EQ(work->title(), "Work");
    EXPECT_EQ(work->devAccountType(), "Exchange");
    EXPECT_EQ(QXContactSource::initWithCNContainer({"c3", "x", DevContainerType::CardDAV}, QXContactManager::shared())
                  ->devAccountType(),
              "iCloud");
    // A "/" in a device id cannot lead the photo folder out of its parent.
    EXPECT_NE(work->imageFolder().find("dev_contacts/source_"), std::string::npos);
    // This rules out the unchanged id only; what takes the place of the slash is left open.
    EXPECT_EQ(work->imageFolder().find("source_c/2"), std::string::npos);
}

// Both wrappers hold one record, so a write through a is read through b. An empty title is kept as
// it is, with no fallback text.
TEST(QXContactSource, SharingAndTexts) {
    auto record = std::make_shared<QXCContactSource>();
    QXContactSource a(record);
    QXContactSource b(record);
    a.setTitle("Family");
    EXPECT_EQ(b.title(), "Family");
    a.setTitle("");
    EXPECT_EQ(b.title(), "");
    a.setDevOSType(QXCDevOSTypeAndroid);
    EXPECT_EQ(b.deviceOSType(), QXCDevOSTypeAndroid);
}

TEST(QXContactGroup, DeviceGroupBelongsToTheObject) {
    DevGroup devGroup{"g-1", "Friends", "container-1"};
    auto group = QXContactGroup::initWithCNGroup(devGroup);
    EXPECT_EQ(group->name(), "Friends");
    EXPECT_EQ(group->devGroupId(), "g-1");
    // The name and id are taken over from the device group, but the object itself has to be
    // attached with setDevGroup.
    EXPECT_EQ(group->devGroup(), nullptr);
    group->setDevGroup(std::make_shared<DevGroup>(devGroup));

    QXContactGroup other(group->getPtrQXCGroup());
    other.setName("Pals");
    EXPECT_EQ(group->name(), "Pals");
    EXPECT_EQ(other.devGroup(), nullptr) << "another object starts without the device group";
    EXPECT_NE(group->devGroup(), nullptr);

    auto named = QXContactGroup::initWithName("Team");
    EXPECT_EQ(named->index(), 0);
    EXPECT_EQ(named->identifier(), "");
    EXPECT_EQ(named->name(), "Team");
}

TEST(QXCommonUtil, IsEmptyString) {
    QXCommonUtil& util = QXCommonUtil::shared();
    // The cast gives the null a pointer type, so the call cannot be confused with the string and
    // optional forms used below.
    EXPECT_TRUE(util.isEmptyString(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(util.isEmptyString(std::optional<std::string>()));
    EXPECT_TRUE(util.isEmptyString(" \n\t"));
    EXPECT_TRUE(util.isEmptyString("\xE3\x80\x80"));  // ideographic space
    EXPECT_TRUE(util.isEmptyString(std::string()));
    EXPECT_FALSE(util.isEmptyString(" a "));
    // A lone 0xFF byte is not valid UTF-8, yet it counts as content rather than as blank.
    EXPECT_FALSE(util.isEmptyString(std::string("\xff", 1)));
}

// The second argument caps the result: 2 turns "abc" into "AB", while 10 on "a1" ends with the
// text at "A#". Letters come back in upper case; a digit or an undecodable byte becomes "#".
TEST(QXCommonUtil, IndexLetters) {
    QXCommonUtil& util = QXCommonUtil::shared();
    EXPECT_EQ(util.getIndexLetters("abc", 0), "");
    EXPECT_EQ(util.getIndexLetters("", 5), "");
    EXPECT_EQ(util.getIndexLetters("abc", 2), "AB");
    EXPECT_EQ(util.getIndexLetters("a1", 10), "A#");
    EXPECT_EQ(util.getIndexLetters(std::string("\xff", 1), 3), "#");
}

}  // namespace
