/*
 * Drives LimitEngine with one-leg snapshots to pin down how each position leg is judged against a
 * position-size limit and an entry limit. Each limit is measured on notional or, on the margin
 * basis, on notional divided by leverage. A leg is cut only when its value exceeds limit × 1.005.
 * The cut is the measured quantity times the excess over the value, rounded up to the instrument's
 * step, raised to its minimum lot, and widened to the whole leg when the rest would fall below a
 * lot. A parameterised table checks the single expected ReducePositionAction, or no action, per
 * row, and two written-out tests cover the tolerance boundary and hedge legs judged apart.
 */
#include "engine_test_support.h"

#include "domain/test_names.h"

#include <gtest/gtest.h>

#include <cctype>

namespace stelmar {
namespace {

using namespace engine_test;

// One engine built with the shared tolerance serves every test; the threshold test below shows it
// as limit × 1.005, so a 30000 limit lets a leg reach 30150 untouched.
const LimitEngine kEngine(kTolerance);

// Shorthand for exact decimal literals; text that is not a decimal makes Decimal::fromString throw
// std::invalid_argument, so a typo in a table fails the run instead of passing silently.
Decimal d(const char* text)
{
    return Decimal::fromString(text);
}

// BTCUSDT long, size 0.5, notional 35000 (mark 70000), leverage 10, one-way.
Position btcLeg()
{
    // Notional equals size × mark (0.5 × 70000 = 35000), and leverage 10 gives a margin of 3500:
    // the figures most rows measure against.
    return Position{.symbol = "BTCUSDT",
                    .side = PositionSide::long_,
                    .size = d("0.5"),
                    .entryPrice = d("69000"),
                    .markPrice = d("70000"),
                    .notional = d("35000"),
                    .leverage = d("10"),
                    .unrealisedPnl = d("500"),
                    .positionIdx = 0};
}

// One row of the table: the limits, a single leg, the entry increases seen for it, the
// instrument's trading rules, and the one action expected or none.
struct LegCase {
    const char* name;
    RiskLimits limits;
    Position leg;
    // An increase counts only toward the leg whose symbol and position index it carries, as the
    // row with index 1 against a leg of index 0 shows.
    std::vector<LegIncrease> increases;
    // Built by instrument(symbol, step, minimum lot); a symbol other than the leg's leaves the leg
    // without rules, and the engine then passes it over.
    Instrument instrument;
    // Empty means the engine must return no action at all for the snapshot.
    std::optional<ReducePositionAction> expected;
};

// The case's name is already in the test name; print what it expects.
void PrintTo(const LegCase& c, std::ostream* os)
{
    printOutcome(c.expected, os);
}

// BTC rules with a quantity step and a minimum lot of 0.001 each, so cuts round up to whole
// thousandths.
const Instrument kBtc = instrument("BTCUSDT", d("0.001"), d("0.001"));

// Minimum-lot rows: with a 0.05 BTC lot, a 0.486 BTC cut would leave 0.014, so the whole 0.5 BTC
// goes. An ETH cut of 10 × 10 / 1010 = 0.099 rounds to 0.1 and then rises to the 0.5 lot, but from
// a 0.8 leg that would leave 0.3, so all 0.8 goes. Without a step the quotient stays at 18 places.
// The PEPE cut 10000 × 20 / 120 = 1666.7 rounds up to 1700, and 1700 × 0.012 = 20.40 $.
std::vector<LegCase> legCases()
{
    // Wraps a literal as an optional limit; `none` leaves that limit unset, and the last row shows
    // that limits of 0 or below behave the same.
    const auto p = [](const char* v) { return std::optional<Decimal>(d(v)); };
    const std::optional<Decimal> none;
    // First row worked through: 35000 exceeds 30000 × 1.005, and the raw cut 0.5 × 5000 / 35000 =
    // 0.0714… rounds up to 0.072, so 0.072 × 70000 = 5040 $ goes into the message. Entry rows work
    // on the increase: 0.3 × 70000 = 21000, and 0.3 × 11000 / 21000 = 0.1571… gives 0.158 BTC, or
    // 11060 $. When both limits are exceeded the larger cut wins and its message names the other
    // limit too. On a tie the position message is used. On the margin basis every dollar figure is
    // divided by the leverage, 504 $ instead of 5040 $.
    return {
        {"position limit, notional basis", limits(p("30000"), none), btcLeg(), {}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Позиция BTCUSDT 35 000.00 $ больше лимита объёма 30 000.00 $ — сокращаю на 5 040.00 $ "
                              "(0.072 BTC)",
                              d("0.072"), "Buy", 0}},
        {"position limit, margin basis", limits(p("3000"), none, LimitBasis::margin), btcLeg(), {}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Позиция BTCUSDT по марже 3 500.00 $ больше лимита объёма 3 000.00 $ — сокращаю на "
                              "504.00 $ (0.072 BTC)",
                              d("0.072"), "Buy", 0}},
        {"entry limit only", limits(none, p("10000")), btcLeg(), {increase("BTCUSDT", 0, d("0.3"), d("70000"))}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Вход по BTCUSDT 21 000.00 $ больше лимита входа 10 000.00 $ — рыночный ордер "
                              "перехватить не успели, сокращаю на 11 060.00 $ (0.158 BTC)",
                              d("0.158"), "Buy", 0}},
        {"entry cut larger than position cut", limits(p("30000"), p("10000")), btcLeg(),
         {increase("BTCUSDT", 0, d("0.3"), d("70000"))}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Вход по BTCUSDT 21 000.00 $ больше лимита входа 10 000.00 $ (позиция тоже больше лимита "
                              "объёма 30 000.00 $) — рыночный ордер перехватить не успели, сокращаю на 11 060.00 $ "
                              "(0.158 BTC)",
                              d("0.158"), "Buy", 0}},
        {"position cut larger than entry cut", limits(p("1000"), p("10000")), btcLeg(),
         {increase("BTCUSDT", 0, d("0.3"), d("70000"))}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Позиция BTCUSDT 35 000.00 $ больше лимита объёма 1 000.00 $ (вход тоже больше лимита "
                              "входа 10 000.00 $) — сокращаю на 34 020.00 $ (0.486 BTC)",
                              d("0.486"), "Buy", 0}},
        {"equal cuts take the position head", limits(p("1000"), p("1000")),
         Position{.symbol = "ETHUSDT", .side = PositionSide::long_, .size = d("1"), .notional = d("2000"),
                  .leverage = d("5")},
         {increase("ETHUSDT", 0, d("1"), d("2000"))}, instrument("ETHUSDT", d("0.1"), d("0.1")),
         ReducePositionAction{"ETHUSDT",
                              "Позиция ETHUSDT 2 000.00 $ больше лимита объёма 1 000.00 $ (вход тоже больше лимита "
                              "входа 1 000.00 $) — сокращаю на 1 000.00 $ (0.5 ETH)",
                              d("0.5"), "Buy", 0}},
        {"remainder below the minimum lot closes the whole leg", limits(p("1000"), none), btcLeg(), {},
         instrument("BTCUSDT", d("0.001"), d("0.05")),
         ReducePositionAction{"BTCUSDT",
                              "Позиция BTCUSDT 35 000.00 $ больше лимита объёма 1 000.00 $ — остаток был бы меньше "
                              "минимального лота 0.05 BTC, закрываю позицию целиком на 35 000.00 $ (0.5 BTC)",
                              d("0.5"), "Buy", 0}},
        {"cut raised to the minimum lot", limits(p("1000"), none),
         Position{.symbol = "ETHUSDT", .side = PositionSide::long_, .size = d("10"), .notional = d("1010"),
                  .leverage = d("2")},
         {}, instrument("ETHUSDT", d("0.01"), d("0.5")),
         ReducePositionAction{"ETHUSDT",
                              "Позиция ETHUSDT 1 010.00 $ больше лимита объёма 1 000.00 $ — сокращаю на 50.50 $ "
                              "(0.5 ETH, минимальный лот)",
                              d("0.5"), "Buy", 0}},
        {"minimum lot leaving less than a lot closes the whole leg", limits(p("1000"), none),
         Position{.symbol = "ETHUSDT", .side = PositionSide::long_, .size = d("0.8"), .notional = d("1010"),
                  .leverage = d("2")},
         {}, instrument("ETHUSDT", d("0.01"), d("0.5")),
         ReducePositionAction{"ETHUSDT",
                              "Позиция ETHUSDT 1 010.00 $ больше лимита объёма 1 000.00 $ — остаток был бы меньше "
                              "минимального лота 0.5 ETH, закрываю позицию целиком на 1 010.00 $ (0.8 ETH)",
                              d("0.8"), "Buy", 0}},
        {"no step: the cut goes out unrounded", limits(p("30000"), none), btcLeg(), {},
         instrument("BTCUSDT", d("0"), d("0")),
         ReducePositionAction{"BTCUSDT",
                              "Позиция BTCUSDT 35 000.00 $ больше лимита объёма 30 000.00 $ — сокращаю на 5 000.00 $ "
                              "(0.07142857 BTC)",
                              d("0.071428571428571428"), "Buy", 0}},
        {"whole step rounds up to the next lot", limits(p("100"), none),
         Position{.symbol = "1000PEPEUSDT", .side = PositionSide::long_, .size = d("10000"), .notional = d("120"),
                  .leverage = d("3")},
         {}, instrument("1000PEPEUSDT", d("100"), d("100")),
         ReducePositionAction{"1000PEPEUSDT",
                              "Позиция 1000PEPEUSDT 120.00 $ больше лимита объёма 100.00 $ — сокращаю на 20.40 $ "
                              "(1700 1000PEPE)",
                              d("1700"), "Buy", 0}},
        {"short hedge leg is reduced as Sell with its index", limits(p("30000"), none),
         with(btcLeg(), [](Position& l) { l.side = PositionSide::short_; l.positionIdx = 2; }), {}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Позиция BTCUSDT 35 000.00 $ больше лимита объёма 30 000.00 $ — сокращаю на 5 040.00 $ "
                              "(0.072 BTC)",
                              d("0.072"), "Sell", 2}},
        {"margin basis with leverage 0 measures the full notional", limits(p("30000"), none, LimitBasis::margin),
         with(btcLeg(), [](Position& l) { l.leverage = d("0"); }), {}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Позиция BTCUSDT по марже 35 000.00 $ больше лимита объёма 30 000.00 $ — сокращаю на "
                              "5 040.00 $ (0.072 BTC)",
                              d("0.072"), "Buy", 0}},
        {"value from size and mark price when notional is 0", limits(p("4000"), none),
         with(btcLeg(), [](Position& l) { l.notional = d("0"); l.size = d("0.1"); l.markPrice = d("60000"); }), {},
         kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Позиция BTCUSDT 6 000.00 $ больше лимита объёма 4 000.00 $ — сокращаю на 2 040.00 $ "
                              "(0.034 BTC)",
                              d("0.034"), "Buy", 0}},
        {"value from size and entry price when mark is 0", limits(p("4000"), none),
         with(btcLeg(), [](Position& l) {
             // With notional and mark at zero the value falls back to size × entry price, 0.1 ×
             // 50000 = 5000, so the cut is 0.1 × 1000 / 5000 = 0.02 BTC.
             l.notional = d("0"); l.size = d("0.1"); l.markPrice = d("0"); l.entryPrice = d("50000");
         }), {}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Позиция BTCUSDT 5 000.00 $ больше лимита объёма 4 000.00 $ — сокращаю на 1 000.00 $ "
                              "(0.02 BTC)",
                              d("0.02"), "Buy", 0}},
        {"increase larger than the leg cuts at most the leg", limits(none, p("10000")),
         with(btcLeg(), [](Position& l) { l.size = d("0.1"); l.notional = d("7000"); }),
         {increase("BTCUSDT", 0, d("1"), d("70000"))}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Вход по BTCUSDT 70 000.00 $ больше лимита входа 10 000.00 $ — рыночный ордер "
                              "перехватить не успели, остаток был бы меньше минимального лота 0.001 BTC, закрываю "
                              "позицию целиком на 7 000.00 $ (0.1 BTC)",
                              d("0.1"), "Buy", 0}},
        {"entry in margin basis uses the leg's leverage", limits(none, p("1000"), LimitBasis::margin), btcLeg(),
         {increase("BTCUSDT", 0, d("0.3"), d("70000"))}, kBtc,
         ReducePositionAction{"BTCUSDT",
                              "Вход по BTCUSDT по марже 2 100.00 $ больше лимита входа 1 000.00 $ — рыночный ордер "
                              "перехватить не успели, сокращаю на 1 106.00 $ (0.158 BTC)",
                              d("0.158"), "Buy", 0}},
        // Passed over.
        {"within the tolerance", limits(p("34900"), none), btcLeg(), {}, kBtc, std::nullopt},
        {"not above the limit", limits(p("35000"), none), btcLeg(), {}, kBtc, std::nullopt},
        {"no value at all", limits(p("1"), none),
         with(btcLeg(), [](Position& l) { l.notional = d("0"); l.markPrice = d("0"); l.entryPrice = d("0"); }), {},
         kBtc, std::nullopt},
        {"size 0", limits(p("1"), none), with(btcLeg(), [](Position& l) { l.size = d("0"); }), {}, kBtc,
         std::nullopt},
        {"increase priced at 0", limits(none, p("10000")), btcLeg(), {increase("BTCUSDT", 0, d("100"), d("0"))},
         kBtc, std::nullopt},
        {"increase of another leg of the symbol", limits(none, p("10000")), btcLeg(),
         {increase("BTCUSDT", 1, d("0.3"), d("70000"))}, kBtc, std::nullopt},
        {"entry within the tolerance", limits(none, p("10000")), btcLeg(),
         {increase("BTCUSDT", 0, d("0.1005"), d("100000"))}, kBtc, std::nullopt},
        {"no trading rules for the symbol", limits(p("30000"), none), btcLeg(), {},
         instrument("ETHUSDT", d("0.01"), d("0.01")), std::nullopt},
        {"limits of 0 and below count as none", limits(p("0"), p("-5")), btcLeg(),
         {increase("BTCUSDT", 0, d("0.3"), d("70000"))}, kBtc, std::nullopt},
    };
}

// Parameterised over legCases(); each instance runs exactly one row.
class PositionPassTest : public ::testing::TestWithParam<LegCase> {};

TEST_P(PositionPassTest, DecidesTheLeg)
{
    const LegCase& c = GetParam();
    // The snapshot carries only the row's limits, its one leg, its one instrument and its
    // increases; the third argument stays empty.
    const auto actions = kEngine.evaluate(snapshot(c.limits, {c.leg}, {}, {c.instrument}, c.increases));
    // A row expecting nothing passes only if the engine returns an empty list.
    if (!c.expected) {
        EXPECT_TRUE(actions.empty());
        return;
    }
    // The assertion ends the test on any other count, so actions[0] is read only when exactly one
    // action came back.
    ASSERT_EQ(actions.size(), 1u);
    // Compares the whole action, message text, quantity, side and index included, wrapped as the
    // variant the engine returns.
    EXPECT_EQ(actions[0], EnforcementAction(*c.expected));
}

// Test names come from each row's English name through testNameOf, which is why PrintTo only shows
// the expectation.
INSTANTIATE_TEST_SUITE_P(Legs, PositionPassTest, ::testing::ValuesIn(legCases()),
                         [](const auto& info) { return test::testNameOf(info.param.name); });

// The threshold for 1000 at 0.005 is exactly 1005: equal is within, anything above is cut.
TEST(PositionPassToleranceTest, ThresholdIsExactlyLimitTimesOnePointOhOhFive)
{
    // Step and lot of 0.001, so the just-over case's cut of 0.004975… rounds up to 0.005.
    const Instrument rules = instrument("BTCUSDT", d("0.001"), d("0.001"));
    // Size 1 and leverage 1 make the notional both the measured value and the per-unit price.
    const auto legWorth = [](const char* notional) {
        return Position{.symbol = "BTCUSDT", .side = PositionSide::long_, .size = d("1"), .notional = d(notional),
                        .leverage = d("1")};
    };
    // 1005 is exactly 1000 × 1.005 and counts as within the limit.
    EXPECT_TRUE(kEngine.evaluate(snapshot(limits(d("1000"), std::nullopt), {legWorth("1005")}, {}, {rules})).empty());
    // One unit in the eighteenth decimal place above the threshold is already enough to trigger a
    // cut.
    const auto over = kEngine.evaluate(
        snapshot(limits(d("1000"), std::nullopt), {legWorth("1005.000000000000000001")}, {}, {rules}));
    ASSERT_EQ(over.size(), 1u);
    // 1 * 5.000000000000000001 / 1005.000000000000000001 = 0.004975... -> 0.005
    EXPECT_EQ(std::get<ReducePositionAction>(over[0]).qty, d("0.005"));

    // Same boundary for the entry limit.
    const auto grown = [&](const char* qty) {
        // The leg's 5000 notional faces no position limit, so only the entry qty × 1000 is
        // measured against the 1000 entry limit.
        return snapshot(limits(std::nullopt, d("1000")), {legWorth("5000")}, {}, {rules},
                        {increase("BTCUSDT", 0, d(qty), d("1000"))});
    };
    // 1.005 × 1000 = 1005, the boundary again, so there is no action; the next line is over by
    // 1e-15 $ and gets one.
    EXPECT_TRUE(kEngine.evaluate(grown("1.005")).empty());
    EXPECT_EQ(kEngine.evaluate(grown("1.005000000000000001")).size(), 1u);
}

TEST(PositionPassTest, JudgesHedgeLegsOnTheirOwnAndSkipsOnlySymbolsWithoutRules)
{
    // Builds a one-unit leg whose notional is its whole value; the limits here use the notional
    // basis, so leverage does not enter.
    const auto leg = [](const char* symbol, PositionSide side, std::int64_t idx, const char* notional) {
        return Position{.symbol = symbol, .side = side, .size = d("1"), .notional = d(notional),
                        .leverage = d("10"), .positionIdx = idx};
    };
    // Limits of 2000 per position and 500 per entry become 2010 and 502.5 with the tolerance.
    const EngineSnapshot s = snapshot(
        limits(d("2000"), d("500")),
        {
            leg("SOLUSDT", PositionSide::long_, 0, "9000"),    // no rules: left alone
            leg("ETHUSDT", PositionSide::long_, 1, "1800"),    // under P, but its own entry is over E
            leg("ETHUSDT", PositionSide::short_, 2, "3000"),   // over P; the entry of leg 1 is not its own
            leg("BTCUSDT", PositionSide::long_, 0, "1000"),    // compliant
        },
        {}, {instrument("ETHUSDT", d("0.01"), d("0.01")), instrument("BTCUSDT", d("0.001"), d("0.001"))},
        {increase("ETHUSDT", 1, d("0.5"), d("1800"))});

    const auto actions = kEngine.evaluate(s);
    // SOL has no rules and BTC is within both limits, so only the two ETH legs produce actions.
    ASSERT_EQ(actions.size(), 2u);
    // Actions come in the order of the legs in the snapshot, so leg 1, the long one, is first.
    const auto& longCut = std::get<ReducePositionAction>(actions[0]);
    EXPECT_EQ(longCut.positionIdx, 1);
    EXPECT_EQ(longCut.side, "Buy");
    // 0.5 * (900 - 500) / 900 = 0.2222... -> 0.23
    EXPECT_EQ(longCut.qty, d("0.23"));
    const auto& shortCut = std::get<ReducePositionAction>(actions[1]);
    EXPECT_EQ(shortCut.positionIdx, 2);
    EXPECT_EQ(shortCut.side, "Sell");
    // 1 * 1000 / 3000 = 0.3333... -> 0.34
    EXPECT_EQ(shortCut.qty, d("0.34"));
    // Message dollars are 0.34 × 3000 = 1020, the per-unit value of this one-unit leg times the
    // cut.
    EXPECT_EQ(shortCut.message,
              "Позиция ETHUSDT 3 000.00 $ больше лимита объёма 2 000.00 $ — сокращаю на 1 020.00 $ (0.34 ETH)");
}

} // namespace
} // namespace stelmar
