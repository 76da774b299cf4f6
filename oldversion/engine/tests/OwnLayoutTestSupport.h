// Shared pieces of the own workbook layout tests: the settings the layout
// reads, a small JPEG, a seeded device store that uses every field, and the
// export and import runs driven through the row protocol.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/engine/tests/DeviceEngineTestSupport.h"
#include "platform/foundation/ImageUtil.h"
#include "tests/support/TempFolder.h"

// Gives a test a temporary work folder with an images folder inside, installs global settings, and
// offers helpers that fill a device store and drive ContactsUtilObject through its begin, row and
// end calls. seedStore puts janeDoe and three further contacts in the store; exportAll writes what
// the given engine has loaded, so the caller loads first, and importAll reads a workbook back into
// records. exportAll and the short importAll share images_, so an import is pointed at the folder
// the export was given. A fixture that overrides SetUp or TearDown must call these, as the
// settings and the sort order are reset here.
class OwnLayoutTest : public DeviceEngineTest {
  protected:
    using Engine = ContactsUtilObject;

    void SetUp() override {
        DeviceEngineTest::SetUp();
        work_ = makeTempFolder("own");
        // Stops before images_ is built: with an empty work_ the path would be "/images/" at the
        // root of the file system.
        ASSERT_FALSE(work_.empty());
        images_ = work_ + "/images/";
        ASSERT_EQ(mkdir(images_.c_str(), 0777), 0);
        setSettings("en", "default");
    }
    // The settings and the sort order are static state that outlives the fixture, so they are put
    // back for the next test. The base class goes last, mirroring SetUp.
    void TearDown() override {
        setGlobalParams(nullptr);
        CommonUtilObject::setSortOrderByFamilyName(false);
        scratch::removeFolder(work_);
        DeviceEngineTest::TearDown();
    }

    // Starts from the stored file, so settings other than these two keep their stored values. May
    // be called again within a test: the load waits for the writes the earlier call queued.
    void setSettings(const std::string& language, const std::string& dateFormat) {
        auto params = std::make_shared<ParamsObject>();
        params->loadFromFile(ParamsObject::kFileName);
        params->setAParam("Excel_Language", language);
        params->setAParam("Export_Date_Format", dateFormat);
        // Installed only once both values are set, so no reader of the global settings meets a
        // half-changed object.
        setGlobalParams(params);
    }

    // A JPEG of w x h pixels in a pattern of the seed.
    static std::string jpeg(int w, int h, int seed) {
        RgbaImage image;
        image.width = w;
        image.height = h;
        // Four bytes a pixel; the cast comes first so that the product is worked out in size_t and
        // not in int. 40 x 30 gives 4800 bytes.
        image.pixels.resize(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            // The remainder keeps the value within a byte, and the seed shifts the pattern: seed 1
            // starts 31, 38, 45 and seed 2 starts 62, 69, 76. With seed 1, byte 32 is 255 % 251 =
            // 4.
            image.pixels[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed) * 31) % 251);
        }
        std::string bytes;
        ImageUtil::encodeJpeg(image, 90, bytes);
        return bytes;
    }

    // A contact that uses every field of the own layouts.
    DevContact janeDoe() {
        DevContact c;
        c.givenName = "Jane";
        c.middleName = "Q";
        c.familyName = "Doe";
        c.phoneticGivenName = "Jein";
        c.phoneticMiddleName = "Kju";
        c.phoneticFamilyName = "Dou";
        c.nickname = "JD";
        c.namePrefix = "Dr.";
        c.nameSuffix = "Jr.";
        c.organizationName = "Acme";
        c.departmentName = "R&D";
        c.jobTitle = "Chief";
        c.birthday = DevDateComponents(1980, 5, 17, kDevCalendarGregorian);
        // The line break and the letters outside ASCII have to survive a trip through a workbook
        // cell.
        c.note = "Line one\nLine two: ünïcödé";
        // Mixes the device's own labels with a custom one, "Car", so both kinds of label pass
        // through the layout.
        c.phoneNumbers = {{kDevLabelPhoneNumberMobile, "0123456"},
                          {kDevLabelWork, "555-0100"},
                          {kDevLabelPhoneNumberMain, "555-0101"},
                          {kDevLabelHome, "555 0102"},
                          {kDevLabelPhoneNumberHomeFax, "555-0103"},
                          {"Car", "555-0104"},
                          {kDevLabelPhoneNumberiPhone, "555-0105"},
                          {kDevLabelPhoneNumberPager, "555-0106"},
                          {kDevLabelOther, "555-0107"}};
        // The last address has an empty label, a case of its own beside the labelled ones.
        c.emailAddresses = {{kDevLabelWork, "jane@work.test"},
                            {kDevLabelHome, "jane@home.test"},
                            {"", "jane@x.test"}};
        DevPostalAddress work;
        work.street = "1 Main St\nSuite 2";
        work.city = "Springfield";
        work.state = "IL";
        work.postalCode = "62701";
        // This address has a country code and no country name; the one below has both but no
        // state, so blank parts occur in different places.
        work.isoCountryCode = "us";
        DevPostalAddress home;
        home.street = "Hauptstraße 5";
        home.city = "Berlin";
        home.postalCode = "10115";
        home.country = "Germany";
        home.isoCountryCode = "de";
        c.postalAddresses = {{kDevLabelWork, work}, {kDevLabelHome, home}};
        c.instantMessageAddresses = {{kDevLabelWork, {"jane.doe", "Skype"}}};
        c.urlAddresses = {{kDevLabelURLAddressHomePage, "https://jane.test"},
                          {kDevLabelWork, "https://work.test/jane"}};
        c.dates = {{kDevLabelDateAnniversary, DevDateComponents(2010, 6, 1)}};
        c.contactRelations = {{kDevLabelContactRelationSpouse, "John Doe"}};
        c.socialProfiles = {{"", {"", "janedoe", "", "twitter"}}};
        // Size and seed differ from Zoë's picture in seedStore, so mixed-up pictures can be told
        // apart.
        c.imageData = jpeg(40, 30, 1);
        return c;
    }

    // Jane Doe, a second person, a company without names and a person with a
    // name that is not ASCII; Jane in two groups.
    void seedStore() {
        // The ids that seedContact returns are kept for the two contacts that join groups below.
        std::string jane = seedContact(janeDoe());
        DevContact max;
        max.givenName = "Max";
        max.familyName = "Mustermann";
        max.phoneNumbers = {{kDevLabelPhoneNumberMobile, "+49 170 1234567"}};
        // One day before 1 January 1900, the day that has serial number 1 in a workbook's 1900
        // date system, so this birthday has no ordinary date serial.
        max.birthday = DevDateComponents(1899, 12, 31, kDevCalendarGregorian);
        std::string maxId = seedContact(max);
        DevContact acme;
        acme.organizationName = "Acme Corp";
        acme.emailAddresses = {{kDevLabelWork, "info@acme.test"}};
        seedContact(acme);
        DevContact zoe;
        zoe.givenName = "Zoë";
        zoe.familyName = "Ørsted";
        zoe.imageData = jpeg(16, 16, 2);
        seedContact(zoe);
        group("Friends", {jane, maxId});
        group("Work mates", {jane});
    }

    // Exports every loaded contact in the store's order; the writer's result.
    int exportAll(Engine& engine, const std::string& path,
                  const std::vector<PropertyObject>& columns, bool embedding) {
        int rc = engine.exportExcelBegin(path, images_, false, columns, embedding, "default",
                                         engine.getCount(), false, 0);
        // When Begin fails, End is still called, but its result is dropped so that the caller sees
        // Begin's code.
        if (rc != 0) {
            engine.exportExcelEnd();
            return rc;
        }
        std::string name;
        // 0 means a row was done and more may follow, and -1 is the normal end of the rows. Other
        // codes are failures and go straight to the caller.
        while ((rc = engine.exportExcelARow(name)) == 0) {
        }
        if (rc != -1) return rc;
        return engine.exportExcelEnd();
    }

    // Every record with result 1; rc gets Begin's result or the first failure.
    std::vector<ContactsObject> importAll(const std::string& path, const std::string& images,
                                          bool extract, int& rc, ImportErrorObject& error) {
        Engine engine;
        std::vector<ContactsObject> records;
        rc = engine.importExcelBegin(path, images, extract, error);
        // The engine itself moves rowNo on inside importExcelAContact; nothing here counts, so the
        // loop ends only through the engine or a failure.
        while (rc == 0 && engine.rowNo < engine.rowNum) {
            std::optional<ContactsObject> record;
            // Three outcomes: 1 fills record, a negative code ends the import, and anything else
            // passes over the row without a record.
            int step = engine.importExcelAContact(record, error);
            if (step < 0) {
                rc = step;
                break;
            }
            if (step == 1) records.push_back(*record);
        }
        // Reached after a failed Begin or a failed row too, so records read before the failure are
        // still returned next to the negative rc.
        engine.importExcelEnd(false);
        return records;
    }
    // For tests that need only the code: uses the images folder of the fixture with extract on,
    // and drops the error details.
    std::vector<ContactsObject> importAll(const std::string& path, int& rc) {
        ImportErrorObject error;
        return importAll(path, images_, true, rc, error);
    }

    // Has no slash at its end, whereas images_ does; mind this when joining file names.
    std::string work_;
    std::string images_;
};
