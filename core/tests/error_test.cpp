#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/QXCError.h"
#include "platform/native/error_native.h"

namespace {

const std::string kInternal = "The app failed with an internal error.";
const std::string kLabels = "Too many custom labels to display in the column headers.";
const std::string kGeneric = "The app failed with a generic error.";

TEST(Error, BaseTexts) {
    EXPECT_EQ(util_error_message_native(-101), kInternal);
    EXPECT_EQ(util_error_message_native(-107), kLabels);
    for (int32_t code : {0, -1, -100, -105, 1, INT32_MIN}) {
        EXPECT_EQ(util_error_message_native(code), kGeneric) << code;
    }
}

TEST(Error, ComposedMessage) {
    struct Case {
        int32_t retCode, errorCode, extra;
        std::string detail;
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {-101, 0, 0, "", {}, kInternal},
        {-101, 494, 0, "database is locked", {}, kInternal + " (code: 494)\ndatabase is locked"},
        {-107, 438, 0, "", {}, kLabels + " (code: 438)"},
        {-105, 390, 0, "", {}, kGeneric + " (code: 390)"},
        {-101, -12, 0, "", {}, kInternal + " (code: 12)"},
        {-101, INT32_MIN, 0, "", {}, kInternal + " (code: 2147483648)"},
        {-101, 0, -3, "", {}, kInternal + " [-3]"},
        {-101, 7, 4, "d", {}, kInternal + " (code: 7) [4]\nd"},
        // Placeholders replaced everywhere, the detail included; one without an
        // argument stays; %1$s does not match inside %10$s.
        {-1, 0, 0, "%1$s and %2$s, %3$s, %10$s", {"A", "B"}, kGeneric + "\nA and B, %3$s, %10$s"},
        // Applied one after another: an argument holding %2$s is replaced in turn.
        {-1, 0, 0, "%1$s", {"x%2$s", "y"}, kGeneric + "\nxy"},
        // Format directives in the detail or an argument are plain text.
        {-1, 0, 0, "%s %n %d %%", {}, kGeneric + "\n%s %n %d %%"},
        {-1, 0, 0, "%1$s", {"%s%n%x"}, kGeneric + "\n%s%n%x"},
    };
    for (const Case& c : cases) {
        QXCError e(c.retCode, c.errorCode, "ignored message", c.detail);
        e.extra = c.extra;
        e.args = c.args;
        EXPECT_EQ(e.getLocalizedMessage(), c.expected) << c.detail;
        EXPECT_EQ(e.getRetCode(), c.retCode);
        EXPECT_EQ(e.getErrorCode(), c.errorCode);
    }
}

TEST(Error, ConstructorsAndCopies) {
    QXCError e(-103, 352);
    EXPECT_TRUE(e.message.empty());
    EXPECT_TRUE(e.detail.empty());
    EXPECT_EQ(e.extra, 0);
    EXPECT_TRUE(e.args.empty());

    // An object keeps its last error through an owning pointer; a copy taken
    // out survives the replacement.
    auto last = std::make_unique<QXCError>(-101, 1, "", "first");
    last->args = {"a"};
    QXCError copy(*last);
    last = std::make_unique<QXCError>(-101, 2, "", "second");
    EXPECT_EQ(copy.detail, "first");
    EXPECT_EQ(copy.args, std::vector<std::string>{"a"});
    EXPECT_EQ(copy.getErrorCode(), 1);
}

}  // namespace
