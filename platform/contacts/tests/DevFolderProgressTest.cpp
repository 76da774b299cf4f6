// The folder sync's progress: every address book is listed before any card
// is read, so the count runs over all of them against one total, every 128
// card files and at the last; a file it refuses counts as looked at.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/contacts/tests/DevFolderTestSupport.h"

namespace {

std::string card(const std::string& uid) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + uid + "\r\nN:;" + uid + ";;;\r\nEND:VCARD\r\n";
}

}  // namespace

using DevFolderProgressTest = DevFolderFixture;

TEST_F(DevFolderProgressTest, TheSyncCountsTheCardFilesOfEveryBookAgainstOneTotal) {
    AppHome::makeFolders(book(), 0700);
    AppHome::makeFolders(root_ + "/work", 0700);
    for (int i = 0; i < 200; ++i) writeFile(book() + "/c" + std::to_string(i) + ".vcf", card("c" + std::to_string(i)));
    for (int i = 0; i < 100; ++i) writeFile(root_ + "/work/w" + std::to_string(i) + ".vcf", card("w" + std::to_string(i)));
    writeFile(root_ + "/work/notes.txt", "not a card");
    ASSERT_EQ(symlink((book() + "/c0.vcf").c_str(), (root_ + "/work/linked.vcf").c_str()), 0);

    std::vector<std::pair<int64_t, int64_t>> told;
    auto progress = [&told](int64_t done, int64_t total) { told.emplace_back(done, total); };
    DevContactError error;
    ASSERT_EQ(store_->syncFolder(&error, progress), kDevContactsOk) << error.text;
    EXPECT_EQ(told, (std::vector<std::pair<int64_t, int64_t>>{{128, 301}, {256, 301}, {301, 301}}));
    EXPECT_EQ(all().size(), 300u);

    // Nothing changed: the files are looked at again (not read), and told so.
    told.clear();
    ASSERT_EQ(store_->syncFolder(&error, progress), kDevContactsOk) << error.text;
    EXPECT_EQ(told.back(), (std::pair<int64_t, int64_t>{301, 301}));
}
