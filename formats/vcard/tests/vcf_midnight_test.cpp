// Birthdays and dates on days without a local midnight survive export and
// import. This test program runs in São Paulo's zone, where daylight saving
// began at 00:00 on 2018-11-04 (and on 2000-10-08, the year a month and day
// are read in), so those days began at 01:00 there.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "core/QXCContactGroup.h"
#include "formats/vcard/QXCVcfReader.h"
#include "formats/vcard/QXCVcfWriter.h"
#include "formats/vcard/tests/VcfTestUtil.h"

namespace {

// Set before any test (and so before the date library first reads the zone).
const bool kZoneSet = [] {
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    return true;
}();

TEST(VcfSkippedMidnight, BirthdaysAndDatesRoundTrip) {
    ASSERT_TRUE(kZoneSet);
    TempDir dir;
    QXCContact c;
    c.firstName = "Ana";
    c.lastName = "Souza";
    c.birthday = QXCBirthday(2018, 11, 4);
    QXCLabel anniversary;
    anniversary.type = 7;
    anniversary.label = "anniversary";
    c.associatedDates.emplace_back(anniversary, QXCBirthday(-1, 10, 8));
    mkdir((dir / "out").c_str(), 0777);
    QXCVcfWriter writer(dir / "out", "dates", 1);
    ASSERT_EQ(writer.open(), 0);
    writer.writeContact(c, {});
    writer.close();
    const std::string text = readFile(writer.getOutputFilePath());
    EXPECT_NE(text.find("BDAY:2018-11-04\n"), std::string::npos) << text;
    EXPECT_NE(text.find("X-ABDATE;type=pref:10-08\n"), std::string::npos) << text;

    // The writer's own file, and the same days in the other date forms read.
    writeFile(dir / "other.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lima;Rui;;;\r\nBDAY:11/04/2018\r\n"
              "X-ABDATE:08.10\r\nEND:VCARD\r\n");
    for (const std::string& path : {writer.getOutputFilePath(), dir / "other.vcf"}) {
        QXCVcfReader reader(path, dir.path);
        ASSERT_EQ(reader.open(), 0) << path;
        QXCContact back;
        std::vector<std::string> groups;
        ASSERT_EQ(reader.readContact(back, groups), 1) << path;
        reader.close();
        EXPECT_EQ(dayText(back.birthday), "2018-11-4") << path;
        ASSERT_EQ(back.associatedDates.size(), 1u) << path;
        EXPECT_EQ(dayText(back.associatedDates[0].date), "-1-10-8") << path;
    }
}

}  // namespace
