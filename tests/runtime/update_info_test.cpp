/*
 * Tests version comparison, the reading of the update document into AppUpdateInfo, and the polling
 * done by UpdateInfoSource. The compareVersions cases are checked in both orders, and the fromJson
 * cases cover absent, null, empty and wrongly typed keys. ScriptedFetch gives the source a queue
 * of answers while VirtualTime drives its timer. A CallGate holds one request open, to check that
 * it is not overtaken and that the source can be destroyed while it waits.
 */
#include "runtime/update_info.h"

#include "domain/models/risk_limits.h"
#include "support/call_gate.h"
#include "support/virtual_time.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

TEST(CompareVersionsTest, ComparesPartByPartAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"1.2", "1.2.0", 0},            // missing parts are zeros
        {"1.9", "1.10", -1},            // numbers, not texts
        {"2.0", "1.99.99", 1},
        {"1.4.2-beta", "1.4.2", 0},     // pre-release suffix ignored
        {"1.4.2+7", "1.4.2", 0},        // build suffix ignored
        {"1.3.0", "1.3.0+12", 0},
        {"1.4.2-rc.9", "1.4.3", -1},    // the dot after "-" is not a part
        {"1.x.3", "1.0.3", 0},          // a non-number counts as 0
        {"1..3", "1.0.3", 0},           // an empty part too
        {" 1 . 2 ", "1.2", 0},          // parts are trimmed
        {"1.-2", "1", 0},               // "-" starts the suffix
        {"01.002", "1.2", 0},
        {"", "0", 0},
        {"", "0.0.1", -1},
        {"1.2.3", "1.2", 1},
        // Parts beyond a 64-bit integer compare by their digits.
        {"1.99999999999999999999999", "1.99999999999999999999998", 1},
        {"1.18446744073709551616", "1.18446744073709551615", 1},
        {"1.00000000000000000000000000001", "1.1", 0},
        {"123456789012345678901234567890", "2", 1},
        {"+1", "0", 0},                 // everything before "+" is empty
        {"1.2x", "1.0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Each pair is also checked reversed with the sign flipped, so the table lists only one
        // order.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(AppUpdateInfoTest, OutdatedAndUnsupportedFollowTheComparison)
{
    // Fields in order: latest version, download URL, minimum supported version, notes.
    const AppUpdateInfo info{"1.4.0", "https://example.com/d", std::string("1.2.0"), std::nullopt};
    // Outdated when the running version compares below the latest; "1.4.0+5" compares equal, since
    // build suffixes are ignored.
    EXPECT_TRUE(info.isOutdated("1.3.9"));
    EXPECT_FALSE(info.isOutdated("1.4.0+5"));
    EXPECT_FALSE(info.isOutdated("1.5"));
    EXPECT_TRUE(info.isUnsupported("1.1.99"));
    EXPECT_FALSE(info.isUnsupported("1.2"));

    // An absent minimum and an empty one both mean no minimum: nothing is unsupported, while a
    // lower version is still outdated.
    for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const AppUpdateInfo everySupported{"9.0", "https://example.com/d", none, std::nullopt};
        EXPECT_FALSE(everySupported.isUnsupported("0.0.1"));
        EXPECT_TRUE(everySupported.isOutdated("0.0.1"));
    }
}

TEST(AppUpdateInfoTest, ReadsThePublishedDocument)
{
    struct Case {
        const char* name;
        Json document;
        std::optional<AppUpdateInfo> expected;
    };
    // Unknown keys such as "other" are ignored; an empty or null latestVersion, or a missing or
    // empty downloadUrl, gives no info instead of an error.
    const std::vector<Case> cases = {
        {"all keys",
         {{"latestVersion", "1.4.2"}, {"downloadUrl", "https://x/d"}, {"minSupportedVersion", "1.1"},
          {"notes", "Fixes"}, {"other", 5}},
         AppUpdateInfo{"1.4.2", "https://x/d", std::string("1.1"), std::string("Fixes")}},
        {"optional keys absent", {{"latestVersion", "1.4.2"}, {"downloadUrl", "https://x/d"}},
         AppUpdateInfo{"1.4.2", "https://x/d", std::nullopt, std::nullopt}},
        {"optional keys null",
         {{"latestVersion", "1.4.2"}, {"downloadUrl", "https://x/d"}, {"minSupportedVersion", nullptr},
          {"notes", nullptr}},
         AppUpdateInfo{"1.4.2", "https://x/d", std::nullopt, std::nullopt}},
        {"latest empty", {{"latestVersion", ""}, {"downloadUrl", "https://x/d"}}, std::nullopt},
        {"latest null", {{"latestVersion", nullptr}, {"downloadUrl", "https://x/d"}}, std::nullopt},
        {"url missing", {{"latestVersion", "1.4.2"}}, std::nullopt},
        {"url empty", {{"latestVersion", "1.4.2"}, {"downloadUrl", ""}}, std::nullopt},
        {"empty object", Json::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppUpdateInfo::fromJson(c.document), c.expected) << c.name;
    }
}

TEST(AppUpdateInfoTest, AKeyOfAnotherTypeFailsTheDocument)
{
    // Each document here throws JsonTypeError instead of returning nullopt, including the ones
    // whose top level is not an object.
    const std::vector<Json> documents = {
        {{"latestVersion", "1.4.2"}, {"downloadUrl", "https://x/d"}, {"notes", 3}},
        {{"latestVersion", 142}, {"downloadUrl", "https://x/d"}},
        {{"latestVersion", "1.4.2"}, {"downloadUrl", Json::array()}},
        {{"latestVersion", "1.4.2"}, {"downloadUrl", "https://x/d"}, {"minSupportedVersion", false}},
        // A wrong type fails even where another key already means "none".
        {{"latestVersion", ""}, {"notes", Json::object()}},
        Json::array(),
        Json("1.4.2"),
    };
    for (const Json& document : documents) {
        EXPECT_THROW(AppUpdateInfo::fromJson(document), JsonTypeError) << document.dump();
    }
}

// ---- The source over a scripted fetch ---------------------------------------

// Answers are handed out in order; each is an info, none, or an error.
struct ScriptedFetch {
    struct Answer {
        std::optional<AppUpdateInfo> info;
        bool fails = false;
    };
    // Taken from the front, one per call; once the queue is empty, every further call fails.
    std::deque<Answer> answers;
    int calls = 0;

    UpdateInfoSource::Fetch fetch()
    {
        return [this]() -> QCoro::Task<std::optional<AppUpdateInfo>> {
            ++calls;
            // Copies the front answer before popping it; an empty queue gives a failing answer.
            Answer answer = answers.empty() ? Answer{std::nullopt, true} : answers.front();
            if (!answers.empty()) {
                answers.pop_front();
            }
            if (answer.fails) {
                throw std::runtime_error("HTTP 503");
            }
            co_return answer.info;
        };
    }
};

AppUpdateInfo release(const std::string& version)
{
    return AppUpdateInfo{version, "https://example.com/download", std::nullopt, std::nullopt};
}

TEST(UpdateInfoSourceTest, WithoutASourceNothingIsEverKnown)
{
    // A default-constructed source has no fetch, so start asks nothing and the state stays empty.
    UpdateInfoSource source;
    source.start();
    EXPECT_FALSE(source.hasSource());
    EXPECT_EQ(source.state(), std::nullopt);
}

TEST(UpdateInfoSourceTest, AsksAtStartThenEverySixHoursAndKeepsTheLastGoodAnswer)
{
    auto time = std::make_shared<test::VirtualTime>();
    ScriptedFetch script;
    // In order: a good 1.4.0, a failure, a good 1.5.0, then a document with no release.
    script.answers = {{release("1.4.0")}, {std::nullopt, true}, {release("1.5.0")}, {std::nullopt}};
    UpdateInfoSource source(script.fetch(), time);
    // Only real changes count: 1.4.0, 1.5.0 and the withdrawal give 3, while the failed request
    // gives none.
    QSignalSpy changed(&source, &NotifierBase::stateChanged);

    source.start();
    test::VirtualTime::settle();
    EXPECT_EQ(script.calls, 1);
    EXPECT_EQ(source.state(), release("1.4.0"));
    EXPECT_EQ(changed.count(), 1);

    // One second short of six hours asks nothing; the next second reaches the interval.
    time->advance(6h - 1s);
    EXPECT_EQ(script.calls, 1);
    time->advance(1s);
    EXPECT_EQ(script.calls, 2);
    EXPECT_EQ(source.state(), release("1.4.0")) << "a failed request keeps the last good answer";
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(source.lastError().has_value());

    time->advance(6h);
    EXPECT_EQ(source.state(), release("1.5.0"));
    EXPECT_FALSE(source.lastError().has_value());

    // A well-formed document without a release withdraws the information.
    time->advance(6h);
    EXPECT_EQ(source.state(), std::nullopt);
    EXPECT_EQ(changed.count(), 3);

    source.start();
    test::VirtualTime::settle();
    // Four fetches: the first start and one per interval; the second start adds none.
    EXPECT_EQ(script.calls, 4) << "a second start does not ask again";
}

TEST(UpdateInfoSourceTest, ARequestStillWaitingIsNotOvertakenAndOutlivingTheSourceIsSafe)
{
    auto time = std::make_shared<test::VirtualTime>();
    int calls = 0;
    auto gate = std::make_shared<test::CallGate>();
    // While closed, the gate holds every fetch at pass.
    gate->close();
    // calls is captured by reference, so the coroutine must finish while this test's locals still
    // exist.
    UpdateInfoSource::Fetch slow = [&calls, gate]() -> QCoro::Task<std::optional<AppUpdateInfo>> {
        ++calls;
        co_await gate->pass();
        co_return release("2.0");
    };
    auto source = std::make_unique<UpdateInfoSource>(slow, time);
    source->start();
    time->advance(6h);
    time->advance(6h);
    // Two intervals passed while the first request was held, and no second request started.
    EXPECT_EQ(calls, 1);

    // Destroys the source while its request is suspended at the gate; opening the gate then
    // resumes that coroutine, which must finish without another call.
    source.reset();
    gate->open();
    test::VirtualTime::settle();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace stelmar
