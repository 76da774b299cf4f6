// The texts of a batch of store rows: each field comes back as it went in,
// whatever the lengths before it, and the end offsets are wide enough for a
// batch past 4 GiB (a 32-bit offset would wrap and slice one row's text into
// another's; a batch that large is not made here).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/QXCRowTexts.h"

namespace {

TEST(RowTexts, FieldsComeBackAsTheyWentInAndOffsetsPass4GiB) {
    static_assert(std::numeric_limits<QXCRowTexts<3>::Offset>::max() >= (uint64_t{1} << 40));
    QXCRowTexts<3> texts;
    std::vector<std::string> written;
    for (int round = 0; round < 2; ++round) {  // filled again after clear(), as batches are
        texts.clear();
        written.clear();
        for (int row = 0; row < 300; ++row) {
            for (int field = 0; field < 3; ++field) {
                std::string text = (row + field) % 4 == 0 ? std::string()
                                                           : std::string(static_cast<size_t>(row * 7 % 50), 'a' + field);
                if (row % 9 == 0 && !text.empty()) text[0] = '\0';
                texts.append(text);
                written.push_back(text);
            }
        }
        ASSERT_EQ(texts.rowCount(), 300u);
        size_t bytes = 0;
        for (size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(texts.field(i / 3, i % 3), written[i]) << i;
            bytes += written[i].size();
        }
        EXPECT_EQ(texts.bytes(), bytes);
    }
}

}  // namespace
