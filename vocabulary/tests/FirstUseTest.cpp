// Several threads make the first use of the vocabulary at the same moment:
// each table is built once and every thread gets it complete.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>

#include "core/QXCUtil.h"
#include "vocabulary/QXCLabelTable.h"
#include "vocabulary/QXCLanguageHelper.h"

namespace {

constexpr int kThreads = 16;

// Runs in a fresh process (see below), so that these calls really are the
// first uses of every list and table. Returns the number of failed checks.
int firstUseFromManyThreads() {
    // The Unicode library sets up its case and normalisation data once, on
    // first use, behind its own once-only guard; that library is not built
    // for ThreadSanitizer, which would take its set-up for a race. It is done
    // here, on this thread, so that the threads below race only for the
    // vocabulary's own lists and tables, none of which exists yet.
    if (util_to_lower("É") != "é" || !util_has_suffix_ignore_case("aÉ", "é")) return 1;

    std::latch start(kThreads);
    std::atomic<int> failures{0};
    std::atomic<const QXCLanguageHelper*> headerTable{nullptr};
    std::atomic<const QXCLabelTable*> labelTable{nullptr};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto check = [&](bool ok) {
                if (!ok) failures.fetch_add(1);
            };
            start.arrive_and_wait();
            // Half of the threads start with the label table, half with the
            // header table; all of them touch the class-level lists too.
            const QXCLabelTable* labels = nullptr;
            if (i % 2 == 0) labels = &QXCLabelTable::shared();
            const QXCLanguageHelper& headers = QXCLanguageHelper::shared();
            if (labels == nullptr) labels = &QXCLabelTable::shared();

            const QXCLanguageHelper* expectedHeaders = nullptr;
            if (!headerTable.compare_exchange_strong(expectedHeaders, &headers)) {
                check(expectedHeaders == &headers);
            }
            const QXCLabelTable* expectedLabels = nullptr;
            if (!labelTable.compare_exchange_strong(expectedLabels, labels)) {
                check(expectedLabels == labels);
            }
            check(headers.rows.size() == 631 && headers.keyByNormalized.size() == 586 &&
                  headers.keyByKeyLanguage.size() == 630);
            check(labels->rows.size() == 339 && labels->keyByNormalized.size() == 272);
            check(headers.keyOfColumnHeader("Téléphone Bureau") == "workphone");
            check(headers.columnHeaderOfPropertyId(45, "de") == "Postleitzahl Privat");
            check(labels->englishKeyOfLabel("Hijo(a)") == "child");
            check(labels->localizedLabelOfKey("home", "zh-Hant") == "住家");
            std::string label;
            check(QXCLanguageHelper::splitPhoneHeader(QXCLanguageHelper::phoneHeader("Club", "fr"),
                                                      label) &&
                  label == "Club");
            check(QXCLanguageHelper::preferedLanguageCode("pt-BR") == "pt");
            check(QXCLanguageHelper::getDateFormatters().size() == 4);
        });
    }
    for (std::thread& t : threads) t.join();
    return failures.load();
}

}  // namespace

TEST(FirstUse, ManyThreadsBuildEachTableOnce) {
    // The "threadsafe" style re-runs this test in a new process, where no list
    // or table exists yet (an earlier test of this program may have built them).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(firstUseFromManyThreads() == 0 ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
}
