/*
 * Tests how enforcement events become one-line JSON records and back, and how EventJournal keeps
 * them in an append-only log. The first tests cover encodeEvent, decodeEvent and cutMessage
 * directly: field layout, UTC time text, message cutting, and which malformed lines are repaired
 * with defaults and which are skipped. The EventJournal tests then put the journal over several
 * logs: RecordingLog to count reads and trims, FailingLog to check that errors never reach the
 * caller, the no-op log, a real file reopened after a crash, and GatedLog to hold appends open
 * while flush waits. Time-dependent cases pin the process time zone through the TimeZone guard so
 * local-time parsing gives the same result on any machine.
 */
#include "runtime/event_journal.h"

#include "platform/event_log_impl.h"
#include "support/call_gate.h"
#include "support/recording_log.h"
#include "support/run_task.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using namespace std::chrono;
using test::runTask;

// Builds the instant from calendar fields in UTC with no zone lookup. For example, utc(2025, 3, 1,
// 8, 15, 2, 120000) is 08:15:02.120 on 1 March 2025, UTC.
Timestamp utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int micros = 0)
{
    return Timestamp{sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() + hours{h} + minutes{mi} +
                     seconds{s} + microseconds{micros}};
}

// The default instant matches kAt below, so records built here and the decode cases share one
// moment.
EnforcementEvent event(std::string accountId, std::string message, Timestamp at = utc(2025, 3, 1, 8, 15, 2, 120000))
{
    return EnforcementEvent{at, std::move(accountId), "BTCUSDT", EnforcementKind::positionReduced,
                            std::move(message), true};
}

using test::RecordingLog;

// A log whose every operation fails.
class FailingLog final : public AppendOnlyLog {
public:
    // Counted before the throw, so a test can tell that a trim was attempted even though every
    // trim fails.
    int trims = 0;

    QCoro::Task<std::vector<std::string>> readRecent(int) override
    {
        throw std::runtime_error("read failed");
        // The co_return is what makes this a coroutine, so the throw is carried by the returned
        // task rather than escaping from the call itself; the same holds for the two members
        // below.
        co_return std::vector<std::string>{};
    }
    QCoro::Task<void> append(std::string) override
    {
        throw std::runtime_error("append failed");
        co_return;
    }
    QCoro::Task<void> trim(int) override
    {
        ++trims;
        throw std::runtime_error("trim failed");
        co_return;
    }
};

// Runs the test body in a fixed time zone.
class TimeZone {
public:
    // Saves any existing TZ so the destructor can restore it, and calls tzset so that localtime_r
    // sees the new zone at once.
    explicit TimeZone(const char* zone)
    {
        if (qEnvironmentVariableIsSet("TZ")) {
            saved_ = qgetenv("TZ");
        }
        qputenv("TZ", zone);
        tzset();
    }
    // Unsets TZ when it was unset before rather than writing an empty value, and calls tzset again
    // so that later tests see the original zone.
    ~TimeZone()
    {
        if (saved_) {
            qputenv("TZ", *saved_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    // nullopt means TZ was not set when the guard was built, which is not the same as an empty TZ.
    std::optional<QByteArray> saved_;
};

// Formats the instant as HH:MM:SS in the process's current local zone. Eight characters plus the
// terminator fit in the 16-byte buffer.
std::string localClock(Timestamp at)
{
    // The cast to system_clock precision lets to_time_t take the value; the sub-second part is
    // dropped.
    const std::time_t seconds = system_clock::to_time_t(time_point_cast<system_clock::duration>(at));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// The record keeps a fixed key order. The quote, the backslash and the newline in the message are
// escaped, Cyrillic stays as raw UTF-8, and 120000 microseconds are written as ".120".
TEST(EncodeEvent, WritesTheCompactRecord)
{
    EnforcementEvent e{utc(2025, 3, 1, 8, 15, 2, 120000), "acc_1", "", EnforcementKind::outcomeUnknown,
                       "Сокращение \"BTC\"\\\nпроверить", false};
    EXPECT_EQ(encodeEvent(e),
              R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","symbol":"","kind":"outcomeUnknown",)"
              R"("message":"Сокращение \"BTC\"\\\nпроверить","success":false})");
}

// Whole seconds still get ".000". A value such as 123456 µs, which three digits cannot hold, is
// written with all six, and the round trip then gives back an equal event.
TEST(EncodeEvent, MicrosecondsAreWrittenOnlyWhenPresent)
{
    EXPECT_NE(encodeEvent(event("a", "m", utc(2025, 12, 31, 23, 59, 59, 0))).find("\"2025-12-31T23:59:59.000Z\""),
              std::string::npos);
    const auto precise = event("a", "m", utc(2025, 1, 2, 3, 4, 5, 123456));
    EXPECT_NE(encodeEvent(precise).find("\"2025-01-02T03:04:05.123456Z\""), std::string::npos);
    EXPECT_EQ(decodeEvent(encodeEvent(precise)), precise);
}

struct CutCase {
    const char* name;
    std::string message;
    std::string stored;
};

// Lets gtest print a case by its name instead of dumping the long message strings.
void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageCut : public ::testing::TestWithParam<CutCase> {};

// Checks the cut both directly and after an encode/decode round trip, which shows that encoding
// applies the same cut.
TEST_P(MessageCut, CutsAt500Utf16Units)
{
    EXPECT_EQ(cutMessage(GetParam().message), GetParam().stored);
    EXPECT_EQ(decodeEvent(encodeEvent(event("a", GetParam().message)))->message, GetParam().stored);
}

std::string repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Four bytes in UTF-8 but a surrogate pair in UTF-16, which is what the cases below use to probe
// the cut boundary.
const std::string kEmoji = "\U0001F680";  // two UTF-16 units

// Length is counted in UTF-16 units, and the ellipsis is added after the 500 kept units. So 498
// a's plus the pair fill exactly 500 units: the pair stays and "b" becomes the ellipsis. With 499
// a's the pair would need units 500 and 501, so it is dropped whole rather than split. The 501
// Cyrillic letters are 1002 bytes but only 501 units.
INSTANTIATE_TEST_SUITE_P(
    Lengths, MessageCut,
    ::testing::Values(CutCase{"Exactly500", repeat("a", 500), repeat("a", 500)},
                      CutCase{"Of501", repeat("a", 501), repeat("a", 500) + "\u2026"},
                      CutCase{"CyrillicCountsCharactersNotBytes", repeat("ж", 501), repeat("ж", 500) + "\u2026"},
                      CutCase{"PairEndingAt500", repeat("a", 498) + kEmoji + "b", repeat("a", 498) + kEmoji + "\u2026"},
                      CutCase{"PairAcrossTheCut", repeat("a", 499) + kEmoji, repeat("a", 499) + "\u2026"},
                      CutCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventTime, IsWrittenInUtcAndReadBackAsTheSameMoment)
{
    // In POSIX zone syntax the sign is inverted, so "XYZ-3" is three hours ahead of UTC.
    TimeZone zone("XYZ-3");  // UTC+3, no daylight saving
    // A time with no zone is read as local time: 12:00 at UTC+3 is 09:00 UTC, which is then
    // written back with "Z".
    const auto decoded = decodeEvent(R"({"at":"2025-06-01T12:00:00.000","accountId":"a"})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at, utc(2025, 6, 1, 9, 0, 0)) << "no zone: local time";
    EXPECT_EQ(localClock(decoded->at), "12:00:00");
    EXPECT_NE(encodeEvent(*decoded).find("\"2025-06-01T09:00:00.000Z\""), std::string::npos);
}

struct DecodeCase {
    const char* name;
    std::string line;
    // nullopt means the line is skipped entirely rather than repaired with defaults.
    std::optional<EnforcementEvent> expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, FallsBackOrSkips)
{
    // The zone is pinned because NoZoneIsLocal and DateAlone depend on local time; every other
    // case carries its own zone.
    TimeZone zone("XYZ-3");
    EXPECT_EQ(decodeEvent(GetParam().line), GetParam().expected);
}

// accountId comes last with a default because only EmptyAccountId needs a different one.
EnforcementEvent decoded(Timestamp at, std::string symbol, EnforcementKind kind, std::string message, bool success,
                         std::string accountId = "acc_1")
{
    return EnforcementEvent{at, std::move(accountId), std::move(symbol), kind, std::move(message), success};
}

// 08:15:02.120 UTC. Every decode case that expects this instant writes it in a different form.
const auto kAt = utc(2025, 3, 1, 8, 15, 2, 120000);

// A record with an extra member "x" that holds `levels` nested arrays.
std::string nestedRecord(int levels)
{
    // With the enclosing object, 63 arrays nest 64 levels deep and 64 arrays nest 65. The cases
    // below accept the first and reject the second, and the unknown member "x" is otherwise
    // ignored.
    return R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","x":)"
           + std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']')
           + "}";
}
const std::string kFull =
    R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","symbol":"BTCUSDT","kind":"orderShrunk","message":"m","success":false})";

// A missing or null symbol, kind, message or success falls back to "", error, "" and true. A kind
// that is unknown, differently cased or not text also falls back to error. By contrast, a
// wrong-typed symbol, message or success, or a missing or bad time or account, rejects the line.
// Offsets give the same instant: 11:15:02.120+03:00 and 03:15:02.12-0500 are both 08:15:02.120Z.
// Digits past microseconds are dropped. A date alone means local midnight, which is 21:00 UTC the
// day before at UTC+3.
INSTANTIATE_TEST_SUITE_P(
    Lines, Decode,
    ::testing::Values(
        DecodeCase{"Full", kFull, decoded(kAt, "BTCUSDT", EnforcementKind::orderShrunk, "m", false)},
        DecodeCase{"SurroundingBlanks", "  \t" + kFull + " \r",
                   decoded(kAt, "BTCUSDT", EnforcementKind::orderShrunk, "m", false)},
        DecodeCase{"OnlyTimeAndAccount", R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1"})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"NullsCountAsAbsent",
                   R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","symbol":null,"kind":null,"message":null,"success":null})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"KindInOtherCase", R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","kind":"PositionReduced"})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"UnknownKind", R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","kind":"teleported"})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"KindNotText", R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","kind":3})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"LimitHitNoAction", R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","kind":"limitHitNoAction"})",
                   decoded(kAt, "", EnforcementKind::limitHitNoAction, "", true)},
        DecodeCase{"EmptyAccountId", R"({"at":"2025-03-01T08:15:02.120Z","accountId":""})",
                   decoded(kAt, "", EnforcementKind::error, "", true, "")},
        DecodeCase{"NumericOffset", R"({"at":"2025-03-01T11:15:02.120+03:00","accountId":"acc_1"})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"CompactOffset", R"({"at":"2025-03-01T03:15:02.12-0500","accountId":"acc_1"})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"NoZoneIsLocal", R"({"at":"2025-03-01T11:15:02.120","accountId":"acc_1"})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"SpaceAndComma", R"({"at":"2025-03-01 08:15:02,120Z","accountId":"acc_1"})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"NineFractionDigits", R"({"at":"2025-03-01T08:15:02.120000999Z","accountId":"acc_1"})",
                   decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"DateAlone", R"({"at":"2025-03-01","accountId":"acc_1"})",
                   decoded(utc(2025, 2, 28, 21, 0, 0), "", EnforcementKind::error, "", true)},
        DecodeCase{"NestedToTheBound", nestedRecord(63), decoded(kAt, "", EnforcementKind::error, "", true)},
        DecodeCase{"NestedTooDeep", nestedRecord(64), std::nullopt},
        DecodeCase{"Blank", "   ", std::nullopt},
        DecodeCase{"Empty", "", std::nullopt},
        DecodeCase{"Array", "[1,2]", std::nullopt},
        DecodeCase{"Null", "null", std::nullopt},
        DecodeCase{"BrokenJson", R"({"at":"2025-03-01T08:15:02.120Z","accountId":)", std::nullopt},
        DecodeCase{"PartialLastLine", R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","symbol":"BT)",
                   std::nullopt},
        DecodeCase{"NoAccountId", R"({"at":"2025-03-01T08:15:02.120Z"})", std::nullopt},
        DecodeCase{"AccountIdNotText", R"({"at":"2025-03-01T08:15:02.120Z","accountId":7})", std::nullopt},
        DecodeCase{"NoTime", R"({"accountId":"acc_1"})", std::nullopt},
        DecodeCase{"TimeIsAWord", R"({"at":"yesterday","accountId":"acc_1"})", std::nullopt},
        DecodeCase{"TimeNotText", R"({"at":1740816902,"accountId":"acc_1"})", std::nullopt},
        DecodeCase{"ImpossibleDate", R"({"at":"2025-02-30T08:15:02Z","accountId":"acc_1"})", std::nullopt},
        DecodeCase{"HourOutOfRange", R"({"at":"2025-03-01T25:15:02Z","accountId":"acc_1"})", std::nullopt},
        DecodeCase{"TrailingText", R"({"at":"2025-03-01T08:15:02Zx","accountId":"acc_1"})", std::nullopt},
        DecodeCase{"SymbolNotText", R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","symbol":5})",
                   std::nullopt},
        DecodeCase{"MessageNotText", R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","message":["x"]})",
                   std::nullopt},
        DecodeCase{"SuccessNotBoolean", R"({"at":"2025-03-01T08:15:02.120Z","accountId":"acc_1","success":"true"})",
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventJournal, LoadRecentGroupsNewestFirstWithACapPerAccount)
{
    auto log = std::make_shared<RecordingLog>();
    // Indices 25, 51, …, 259 go to B, so B has 10 lines and A has 250. The broken line and the
    // final non-JSON line must be skipped without losing their neighbours.
    for (int i = 0; i < 260; ++i) {
        const bool b = i % 26 == 25;  // 10 lines of B among 250 of A
        log->lines.push_back(encodeEvent(event(b ? "B" : "A", std::to_string(i))));
        if (i == 100) {
            log->lines.push_back("{\"broken");
        }
    }
    log->lines.push_back("not json at all");
    EventJournal journal(log);

    const auto recent = runTask(journal.loadRecent());
    // With no configuration, the journal asks the log for the last 2000 lines in a single read.
    EXPECT_EQ(log->reads, std::vector<int>{2000});
    ASSERT_EQ(recent.accounts.size(), 2u);
    EXPECT_EQ(recent.accounts[0].accountId, "B") << "the account of the newest valid line comes first";
    const auto* a = recent.find("A");
    const auto* b = recent.find("B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(recent.find("C"), nullptr);
    ASSERT_EQ(a->size(), 200u);
    EXPECT_EQ(a->front().message, "258");
    // The 200 newest A events run from 258 down to 52: the 207 indices 52–258 include 7 of B's (77
    // … 233), which leaves exactly 200.
    EXPECT_EQ(a->back().message, "52") << "the newest 200 of A's 250";
    ASSERT_EQ(b->size(), 10u);
    EXPECT_EQ(b->front().message, "259");
    EXPECT_EQ(b->back().message, "25");
}

// With no configuration, a trim to 5000 lines happens on the 200th successful append and again on
// the 400th, and each trim resets the counter.
TEST(EventJournal, TrimsAfterEvery200SuccessfulAppends)
{
    auto log = std::make_shared<RecordingLog>();
    EventJournal journal(log);
    for (int i = 1; i <= 199; ++i) {
        runTask(journal.append(event("A", "x")));
    }
    EXPECT_TRUE(log->trims.empty());
    runTask(journal.append(event("A", "x")));
    EXPECT_EQ(log->trims, std::vector<int>{5000});
    EXPECT_EQ(journal.appendsSinceTrim(), 0);
    for (int i = 1; i <= 200; ++i) {
        runTask(journal.append(event("A", "x")));
    }
    EXPECT_EQ(log->trims, (std::vector<int>{5000, 5000}));
    EXPECT_EQ(log->lines.size(), 400u);

    // rotate trims no matter what the counter says and also resets it.
    runTask(journal.rotate());
    EXPECT_EQ(log->trims.size(), 3u);
    EXPECT_EQ(journal.appendsSinceTrim(), 0);
}

// Each number maps onto one effect: journalTrimEvery 3 triggers the trim on the third append,
// journalMaxLines is passed to trim, journalReadLines to readRecent, and eventsPerAccount caps
// each account's list.
TEST(EventJournal, NumbersComeFromTheConfiguration)
{
    auto log = std::make_shared<RecordingLog>();
    RuntimeConfig config;
    config.journalMaxLines = 10;
    config.journalTrimEvery = 3;
    config.journalReadLines = 7;
    config.eventsPerAccount = 2;
    EventJournal journal(log, config);
    for (int i = 0; i < 3; ++i) {
        runTask(journal.append(event("A", std::to_string(i))));
    }
    EXPECT_EQ(log->trims, std::vector<int>{10});
    const auto recent = runTask(journal.loadRecent());
    EXPECT_EQ(log->reads, std::vector<int>{7});
    ASSERT_EQ(recent.find("A")->size(), 2u);
}

// Every log error is absorbed. The failed append is not counted, so even with journalTrimEvery 1
// no trim follows, and loadRecent answers an empty result instead of throwing.
TEST(EventJournal, FailingLogNeverReachesTheCaller)
{
    auto log = std::make_shared<FailingLog>();
    RuntimeConfig config;
    config.journalTrimEvery = 1;
    EventJournal journal(log, config);
    runTask(journal.append(event("A", "x")));
    EXPECT_EQ(log->trims, 0) << "a failed append does not count towards a trim";
    EXPECT_EQ(journal.appendsSinceTrim(), 0);
    EXPECT_TRUE(runTask(journal.loadRecent()).accounts.empty());
    runTask(journal.rotate());
    // rotate still calls trim on the failing log, which is why the counter moves to 1 without an
    // exception reaching the test.
    EXPECT_EQ(log->trims, 1);
}

TEST(EventJournal, NoopLogStoresNothing)
{
    EventJournal journal(NoopAppendOnlyLog::shared());
    auto append = journal.append(event("A", "x"));
    // Over the no-op log, append completes before it returns, so nothing waits on the event loop.
    EXPECT_TRUE(append.isReady());
    runTask(std::move(append));
    EXPECT_TRUE(runTask(journal.loadRecent()).accounts.empty());
    runTask(journal.rotate());
}

TEST(EventJournal, SurvivesARestartThroughTheLogFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("events.jsonl").toStdString();
    std::vector<EnforcementEvent> recorded;
    {
        EventJournal journal(std::make_shared<FileAppendOnlyLog>(path));
        for (int i = 0; i < 5; ++i) {
            // Accounts alternate, with even i on acc_1 and odd i on acc_2. Success is false for i
            // = 0 and 3, the kinds are the first five enumerators, and each message holds a
            // newline that must be escaped to keep one record per line.
            EnforcementEvent e{utc(2025, 3, 1, 8, 0, i, i * 1001), i % 2 ? "acc_2" : "acc_1",
                               i == 4 ? "" : "ETHUSDT", static_cast<EnforcementKind>(i),
                               "Событие " + std::to_string(i) + "\nвторая строка", i % 3 != 0};
            recorded.push_back(e);
            journal.append(e);  // the runtime does not wait either
        }
    }
    {
        // A crash in the middle of an append leaves a partial last line.
        QFile file(QString::fromStdString(path));
        // Opened in append mode so the partial record follows the five written ones, as a torn
        // write would leave it.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(R"({"at":"2025-03-01T08:00:09.000Z","accountId":"acc_1","sym)");
    }

    EventJournal restarted(std::make_shared<FileAppendOnlyLog>(path));
    const auto recent = runTask(restarted.loadRecent());
    ASSERT_EQ(recent.accounts.size(), 2u);
    // acc_1 comes first because record 4, the newest valid one, belongs to it. The partial line is
    // skipped.
    EXPECT_EQ(recent.accounts[0].accountId, "acc_1");
    EXPECT_EQ(*recent.find("acc_1"), (std::vector<EnforcementEvent>{recorded[4], recorded[2], recorded[0]}));
    EXPECT_EQ(*recent.find("acc_2"), (std::vector<EnforcementEvent>{recorded[3], recorded[1]}));

    runTask(restarted.append(recorded[0]));
    // acc_1 grows from 3 to 4 records, which would not happen if the new record had been glued
    // onto the partial line.
    EXPECT_EQ(runTask(restarted.loadRecent()).find("acc_1")->size(), 4u) << "the next record starts on its own line";
}

// A log whose appends wait at a gate, as a slow disk does.
class GatedLog final : public AppendOnlyLog {
public:
    test::CallGate gate;
    std::vector<std::string> lines;

    QCoro::Task<std::vector<std::string>> readRecent(int) override { co_return lines; }
    QCoro::Task<void> append(std::string line) override
    {
        co_await gate.pass();
        lines.push_back(std::move(line));
    }
    QCoro::Task<void> trim(int) override { co_return; }
};

TEST(EventJournal, FlushEndsOnceEveryAppendBegunBeforeItIsWritten)
{
    auto log = std::make_shared<GatedLog>();
    log->gate.close();
    EventJournal journal(log);
    auto first = journal.append(event("A", "x"));
    auto second = journal.append(event("B", "y"));
    // Both appends have already begun and are blocked at the closed gate, so flush must wait for
    // them.
    auto flushing = journal.flush();
    // Gives queued work a chance to run, so the check below cannot pass just because nothing was
    // scheduled yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(flushing.isReady());

    log->gate.open();
    runTask(std::move(flushing));
    EXPECT_EQ(log->lines.size(), 2u);
    runTask(std::move(first));
    runTask(std::move(second));
    // With no append in flight, flush completes at once.
    EXPECT_TRUE(journal.flush().isReady());
}

} // namespace
} // namespace stelmar
