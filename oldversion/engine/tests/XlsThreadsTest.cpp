// The .xls codec used by three jobs at once, each on its own thread: an import
// reading a workbook, an export writing another and the old version's translation
// sheet.  Each result must be byte for byte what the same job gives alone.  The
// thread sanitizer build runs this test (scripts/test.sh --tsan).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"

namespace {

const std::string kThreadsFixtures = std::string(TABULON_FIXTURES) + "/xls/";

// Every cell of a workbook as text, numbers also as the date they stand for in the
// workbook's own date system (the 1904 fixture tells a thread's date system apart
// from another thread's), then the pictures it holds.
std::string readJob(const std::string& path, const std::string& imageFolder) {
    std::string out;
    int first = 0, end = 0;
    const int rc = xls_read_open(path.c_str(), &first, &end);
    out += "open " + std::to_string(rc) + " " + std::to_string(first) + " " + std::to_string(end);
    if (rc != 0) {
        xls_read_close();
        return out;
    }
    std::vector<char> value(102400);
    char type[16];
    for (int r = first; r < end; ++r) {
        int c1 = 0, c2 = 0;
        if (xls_read_seek_row(r, &c1, &c2) != 1) continue;
        for (int c = c1; c < c2; ++c) {
            const int v = xls_read_cell_text(r, c, type, value.data(), static_cast<int>(value.size()));
            out += "\n" + std::to_string(r) + "," + std::to_string(c) + " " + std::to_string(v);
            if (v != 1) continue;
            out += std::string(" ") + type + " ";
            if (std::string(type) == "unicode") {
                const size_t units = (static_cast<uint8_t>(value[0]) << 8) | static_cast<uint8_t>(value[1]);
                out.append(value.data() + 2, 2 * units);
            } else {
                out += value.data();
            }
            if (std::string(type) == "decimal" || std::string(type) == "integer") {
                int y = 0, m = 0, d = 0;
                xls_text_serial_to_date(value.data(), &y, &m, &d);
                out += " " + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
            }
        }
    }
    mkdir(imageFolder.c_str(), 0777);
    out += "\npictures " + std::to_string(xls_read_cell_images(imageFolder.c_str(), "img"));
    xls_read_close();
    return out;
}

// A contact-like sheet: texts with line breaks, dates, numbers and pictures.
std::string writeJob(const std::string& path) {
    const int rows = 200, columns = 5;
    int rc = xls_write_open(path.c_str(), rows, columns);
    for (int r = 0; r < rows && rc == 0; ++r) {
        const std::u16string name = u"Zoë " + std::u16string(1, static_cast<char16_t>(u'A' + r % 26)) +
                                    u"\nline " + std::u16string(1, static_cast<char16_t>(u'0' + r % 10));
        rc = xls_write_cell_simple(columns, 0, "unicode", static_cast<int>(name.size()), name.data());
        const std::string date = std::to_string(1950 + r % 50) + "-0" + std::to_string(1 + r % 9) + "-1" +
                                 std::to_string(r % 10);
        if (rc == 0) rc = xls_write_cell_simple(columns, 1, "date", 0, date.c_str());
        if (rc == 0) rc = xls_write_cell_simple(columns, 2, "integer", 0, std::to_string(r * 37).c_str());
        if (rc == 0) rc = xls_write_cell_simple(columns, 3, "text", 0, ("note " + std::to_string(r)).c_str());
        if (rc == 0 && r % 20 == 0) {
            const std::string photo = kThreadsFixtures + (r % 40 == 0 ? "photo.jpg" : "photo.png");
            rc = xls_write_picture(columns, 4, photo.c_str(), 80, 60, 128, 128);
        } else if (rc == 0) {
            rc = xls_write_cell_simple(columns, 4, "boolean", 0, r % 2 ? "TRUE" : "0");
        }
    }
    const int closed = xls_write_close();
    return "write " + std::to_string(rc) + " " + std::to_string(closed) + "\n" + readBytes(path);
}

std::string translationJob(const std::string& path) {
    const bool ok = MyTranslationHelper::shared().exportToFile(path);
    return std::string(ok ? "sheet ok\n" : "sheet failed\n") + readBytes(path);
}

class XlsThreadsTest : public OldEngineTest {};

TEST_F(XlsThreadsTest, ImportExportAndTranslationSheetAtOnceGiveWhatEachGivesAlone) {
    const std::string work = home_ + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
    // Alone, one after the other.
    const std::string expectedExport = writeJob(work + "/serial-export.xls");
    // The read jobs read the fixtures, a 1904-system workbook among them, and a
    // workbook with pictures written here.
    const std::vector<std::string> inputs = {kThreadsFixtures + "xlwt_1904.xls", kThreadsFixtures + "lo_rows.xls",
                                             kThreadsFixtures + "xlwt_1900.xls", work + "/serial-export.xls"};
    auto importJob = [&](const std::string& tag) {
        std::string all;
        for (size_t i = 0; i < inputs.size(); ++i)
            all += readJob(inputs[i], work + "/img-" + tag + std::to_string(i)) + "\n";
        return all;
    };

    const std::string expectedImport = importJob("serial");
    const std::string expectedSheet = translationJob(work + "/serial-localizable.xls");
    ASSERT_NE(expectedImport.find("open 0"), std::string::npos);
    ASSERT_NE(expectedImport.find("pictures 10"), std::string::npos);
    ASSERT_EQ(expectedExport.rfind("write 0 0\n", 0), 0u);
    ASSERT_EQ(expectedSheet.rfind("sheet ok\n", 0), 0u);
    ASSERT_GT(expectedExport.size(), 4096u);

    // At once: three threads released together, each repeating its job.
    const int kRounds = 6;
    std::latch start(3);
    std::atomic<int> importMismatches{0}, exportMismatches{0}, sheetMismatches{0};
    std::vector<std::thread> threads;
    auto spawn = [&](std::function<void(int)> job) {
        threads.emplace_back([&start, job] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) job(round);
        });
    };
    spawn([&](int round) {
        if (importJob("t" + std::to_string(round)) != expectedImport) ++importMismatches;
    });
    spawn([&](int round) {
        if (writeJob(work + "/export-" + std::to_string(round) + ".xls") != expectedExport)
            ++exportMismatches;
    });
    spawn([&](int round) {
        if (translationJob(work + "/localizable-" + std::to_string(round) + ".xls") != expectedSheet)
            ++sheetMismatches;
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(importMismatches.load(), 0);
    EXPECT_EQ(exportMismatches.load(), 0);
    EXPECT_EQ(sheetMismatches.load(), 0);

    // No temporary file of the writer is left behind.
    for (int round = 0; round < kRounds; ++round) {
        struct stat st {};
        EXPECT_NE(stat((work + "/export-" + std::to_string(round) + ".xls$tmp$").c_str(), &st), 0);
    }
}

}  // namespace
