/*
 * Checks that parseBoundedJson gives a value for well-formed documents nested up to kMaxJsonDepth,
 * and an empty optional for anything deeper, truncated, empty or followed by extra text.
 */
#include "domain/models/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace stelmar {
namespace {

std::string nestedArrays(int depth)
{
    // Depth 3 gives "[[[]]]", a document exactly that many levels deep with nothing else in it.
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(BoundedJson, AcceptsDocumentsUpToTheBound)
{
    EXPECT_TRUE(parseBoundedJson(nestedArrays(kMaxJsonDepth)).has_value());
    const auto value = parseBoundedJson(R"({"a":{"b":[1,"2",null]}})");
    ASSERT_TRUE(value.has_value());
    // The second element of b is the JSON string "2", read back unchanged.
    EXPECT_EQ((*value)["a"]["b"][1], "2");
}

TEST(BoundedJson, RefusesDeeperOrMalformedDocuments)
{
    EXPECT_FALSE(parseBoundedJson(nestedArrays(kMaxJsonDepth + 1)).has_value());
    // Deep enough to overflow the stack of any recursive reader or printer.
    EXPECT_FALSE(parseBoundedJson(nestedArrays(200000)).has_value());
    EXPECT_FALSE(parseBoundedJson(R"({"a":)").has_value());
    EXPECT_FALSE(parseBoundedJson("").has_value());
    EXPECT_FALSE(parseBoundedJson("{} trailing").has_value());
}

} // namespace
} // namespace stelmar
