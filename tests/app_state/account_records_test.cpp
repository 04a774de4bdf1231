/*
 * Tests the account records document in both directions. Decoding a stored JSON text either
 * returns every well-formed record or rejects the whole document. Encoding writes a compact array
 * that decodes back to equal records. Each parameterized case pairs a stored text with the
 * expected records and the rejection flag, and the two helpers build the expected records from
 * defaults.
 */
#include "app_state/account_records.h"

#include "../domain/test_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace stelmar {
namespace {

struct ReadCase {
    std::string name;
    std::string stored;
    std::vector<AccountRecord> expected;
    bool rejected = false;
};

// gtest calls this to print a failing case, so the report shows the case's name rather than its
// bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class AccountRecordsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AccountRecordsRead, ReadsEveryRecordOrRejectsTheWholeDocument)
{
    const LoadedRecords loaded = decodeAccountRecords(GetParam().stored);
    EXPECT_EQ(loaded.records, GetParam().expected);
    EXPECT_EQ(loaded.rejected, GetParam().rejected);
}

// The defaults match what decoding fills in for missing or null members: a demo account without
// credentials, with the default limits.
AccountRecord record(std::string id, std::string label = "Аккаунт", bool isDemo = true,
                     bool hasCredentials = false, RiskLimits limits = defaultLimits)
{
    return {std::move(id), "Bybit", std::move(label), isDemo, hasCredentials, std::move(limits)};
}

RiskLimits positionLimit(const char* text, LimitBasis basis = LimitBasis::notional)
{
    RiskLimits limits = defaultLimits;
    limits.maxPositionValue = Decimal::parse(text);
    limits.basis = basis;
    return limits;
}

// The cases fall into two kinds. Structure the reader tolerates gives records with defaults: empty
// text, non-object entries, nulls, and limits that are not an object. A member of the wrong type,
// or a missing or numeric id, rejects the document and yields no records at all, even when earlier
// entries were well formed. Limit numbers keep every digit, even beyond double precision or range.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountRecordsRead,
    ::testing::Values(
        ReadCase{"nothing stored", "", {}},
        ReadCase{"empty array", "[]", {}},
        ReadCase{"not JSON", "[{", {}, true},
        ReadCase{"not an array", R"({"id":"a"})", {}, true},
        ReadCase{"only the id", R"([{"id":"a"}])", {record("a")}},
        ReadCase{"nulls take defaults",
                 R"([{"id":"a","exchange":null,"label":null,"isDemo":null,"hasCredentials":null,"limits":null}])",
                 {record("a")}},
        ReadCase{"every member",
                 R"([{"id":"a","exchange":"Bybit","label":"Main","isDemo":false,"hasCredentials":true,)"
                 R"("limits":{"maxPositionValue":"1000","maxEntryValue":null,"basis":"margin","enabled":true,"entryPolicy":"shrink"}}])",
                 {record("a", "Main", false, true, positionLimit("1000", LimitBasis::margin))}},
        ReadCase{"non-objects skipped", R"([1,"b",null,{"id":"a"},[]])", {record("a")}},
        ReadCase{"limits not an object", R"([{"id":"a","limits":"big"}])", {record("a")}},
        ReadCase{"limit digits kept", R"([{"id":"a","limits":{"maxPositionValue":30000.000000000000000001}}])",
                 {record("a", "Аккаунт", true, false, positionLimit("30000.000000000000000001"))}},
        ReadCase{"limit beyond double range", R"([{"id":"a","limits":{"maxPositionValue":1e400}},{"id":"b"}])",
                 {record("a", "Аккаунт", true, false, positionLimit("1e400")), record("b")}},
        ReadCase{"credentials flag as text", R"([{"id":"a"},{"id":"b","hasCredentials":"true"}])", {}, true},
        ReadCase{"label as number", R"([{"id":"a","label":5}])", {}, true},
        ReadCase{"missing id", R"([{"id":"a"},{"label":"x"}])", {}, true},
        ReadCase{"numeric id", R"([{"id":7}])", {}, true},
        ReadCase{"unreadable limits", R"([{"id":"a","limits":{"enabled":"yes"}}])", {}, true}),
    [](const auto& info) { return test::testNameOf(info.param.name); });

TEST(AccountRecordsTest, WritesCompactMembersInOrderAndReadsThemBack)
{
    // These limits start from the new-account defaults, whose basis is margin; `record()` defaults
    // to notional, as acc_2 shows.
    RiskLimits limits = newAccountLimits;
    limits.maxPositionValue = Decimal::parse("30000.000000000000000001");
    limits.maxEntryValue = Decimal::parse("100.50");
    const std::vector<AccountRecord> records{record("acc_1", "Основной", false, true, limits),
                                             record("acc_2")};
    const std::string text = encodeAccountRecords(records);
    // Decimals are written as strings that keep every digit, with trailing zeros dropped: 100.50
    // comes out as 100.5. Unset caps are written as null. Members are written in a fixed order.
    EXPECT_EQ(text,
              R"([{"id":"acc_1","exchange":"Bybit","label":"Основной","isDemo":false,"hasCredentials":true,)"
              R"("limits":{"maxPositionValue":"30000.000000000000000001","maxEntryValue":"100.5","basis":"margin",)"
              R"("enabled":true,"entryPolicy":"shrink"}},)"
              R"({"id":"acc_2","exchange":"Bybit","label":"Аккаунт","isDemo":true,"hasCredentials":false,)"
              R"("limits":{"maxPositionValue":null,"maxEntryValue":null,"basis":"notional","enabled":true,"entryPolicy":"shrink"}}])");
    EXPECT_EQ(decodeAccountRecords(text).records, records);
}

} // namespace
} // namespace stelmar
