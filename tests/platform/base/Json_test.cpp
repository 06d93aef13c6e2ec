/*
 * Runs plat::ParseJson over generated texts on both sides of the nesting limit and checks that
 * each refusal comes with an error text. Nested builds the brackets, and the optional inner text
 * puts brackets, escaped quotes or one more array at the deepest point.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/Json.h"

namespace {

// Even levels open an array and odd ones an object, so Nested(3) gives [{"k":[1]}]. The closing
// loop runs backwards to match them. Levels inside the inner text come on top of depth:
// kMaxJsonDepth - 1 around an array lands exactly on the limit.
std::string Nested(int depth, const std::string& inside = "") {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += i % 2 ? "{\"k\":" : "[";
    text += inside.empty() ? "1" : inside;
    for (int i = depth - 1; i >= 0; --i)
        text += i % 2 ? "}" : "]";
    return text;
}

// The value tree is built recursively: nesting is bounded before it is built, and only arrays
// and objects count, never brackets inside strings.
TEST(Json, NestingIsBoundedAndCountedOutsideStrings) {
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"at the limit", Nested(plat::kMaxJsonDepth), true},
        {"one deeper", Nested(plat::kMaxJsonDepth + 1), false},
        {"twenty thousand deep", std::string(20000, '[') + std::string(20000, ']'), false},
        {"twenty thousand unclosed", std::string(20000, '['), false},
        {"brackets in a string",
         Nested(plat::kMaxJsonDepth, "\"" + std::string(100, '[') + "\""), true},
        {"an escaped quote does not end the string",
         Nested(plat::kMaxJsonDepth, R"("\"[[[[[[[[")"), true},
        {"an escaped backslash ends before the quote",
         Nested(plat::kMaxJsonDepth - 1, R"(["\\"])"), true},
        {"an escaped backslash, then one level too many",
         Nested(plat::kMaxJsonDepth, R"(["\\"])"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto parsed = plat::ParseJson(c.text, error);
        EXPECT_EQ(parsed.has_value(), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty());
        }
    }
    std::string error;
    // The 64 is written out while the table follows the constant, so changing the limit means
    // revisiting this text.
    EXPECT_FALSE(plat::ParseJson(Nested(plat::kMaxJsonDepth + 1), error));
    EXPECT_EQ(error, "arrays and objects nested more than 64 deep");
}

} // namespace
