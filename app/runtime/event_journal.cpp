/*
 * Turns enforcement events into one-line JSON records and back, and runs the journal's log
 * operations as coroutines. encodeEvent writes the instant through formatUtc. decodeEvent parses a
 * line with parseBoundedJson, checks the type of each member and reads the instant back with
 * IsoReader, which also takes local times and offsets. Each public EventJournal method hands the
 * shared State to a static coroutine, so a running append, load, trim or flush keeps the state
 * alive through its own reference. Appends count themselves in State so that flush can wait for
 * them, and every trimEvery-th successful append starts a trim.
 */
#include "runtime/event_journal.h"

#include "domain/models/bounded_json.h"
#include "domain/models/text_util.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace stelmar {

namespace {

using namespace std::chrono;

// Splits the instant at the day boundary. floor rounds toward the past, so the time of day stays
// non-negative even before the epoch. Microseconds after the second are printed as three digits,
// plus three more only when they are not a whole millisecond: 12:34:56.123456 gives ".123" and
// then "456", while 12:34:56.123000 stops at ".123".
std::string formatUtc(Timestamp at)
{
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> time{at - day};
    const auto fraction = time.subseconds().count();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(fraction / 1000));
    std::string result = text;
    if (fraction % 1000 != 0) {
        std::snprintf(text, sizeof text, "%03d", static_cast<int>(fraction % 1000));
        result += text;
    }
    return result + "Z";
}

// Reads ISO-8601 date-times: a date ("2025-03-01"), optionally followed by
// "T" (or a space) and hours and minutes, optional seconds with an optional
// fraction ("." or ","), and an optional zone: "Z" or an offset "+03:00",
// "+0300", "+03". Without a zone the time is local.
class IsoReader {
public:
    explicit IsoReader(std::string_view text) : text_(text) {}

    // Reads the fields in order and refuses at the first mismatch. Any text left after the
    // optional zone is refused too, so trailing characters never pass.
    std::optional<Timestamp> read()
    {
        int year = 0;
        int month = 0;
        int day = 0;
        if (!number(4, year) || !literal('-') || !number(2, month) || !literal('-') || !number(2, day)) {
            return std::nullopt;
        }
        const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                  std::chrono::day{static_cast<unsigned>(day)}};
        // ok() refuses days the month does not have, such as the thirtieth of February, and months
        // past 12.
        if (!date.ok()) {
            return std::nullopt;
        }
        int hour = 0;
        int minute = 0;
        int second = 0;
        long micros = 0;
        // A date alone means midnight. After the date only T, t or a space may follow, so a zone
        // needs a time before it.
        if (!atEnd()) {
            if (!literal('T') && !literal('t') && !literal(' ')) {
                return std::nullopt;
            }
            if (!number(2, hour) || !literal(':') || !number(2, minute)) {
                return std::nullopt;
            }
            // Seconds are optional, and a fraction is read only after seconds.
            if (literal(':')) {
                if (!number(2, second)) {
                    return std::nullopt;
                }
                if (literal('.') || literal(',')) {
                    if (!fraction(micros)) {
                        return std::nullopt;
                    }
                }
            }
        }
        // Second 60 is refused; the two-digit reads already cap each field at 99.
        if (hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
        std::optional<minutes> offset;
        if (literal('Z') || literal('z')) {
            offset = minutes{0};
        } else if (!atEnd()) {
            // The offset is a sign and two hour digits, with minutes only if text remains. The
            // colon is optional, so "+03:00" and "+0300" both give 180 minutes, and "-0130" gives
            // -90.
            const char sign = text_[pos_];
            if (sign != '+' && sign != '-') {
                return std::nullopt;
            }
            ++pos_;
            int offsetHours = 0;
            int offsetMinutes = 0;
            if (!number(2, offsetHours)) {
                return std::nullopt;
            }
            if (!atEnd()) {
                literal(':');
                if (!number(2, offsetMinutes)) {
                    return std::nullopt;
                }
            }
            if (offsetHours > 23 || offsetMinutes > 59) {
                return std::nullopt;
            }
            offset = minutes{(sign == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes)};
        }
        if (!atEnd()) {
            return std::nullopt;
        }
        const auto clock = hours{hour} + minutes{minute} + seconds{second} + microseconds{micros};
        if (offset) {
            // With a zone, the UTC instant is the wall time minus the offset: 12:00 at +03:00 is
            // 09:00 UTC.
            return Timestamp{sys_days{date}.time_since_epoch() + clock - *offset};
        }
        // Without a zone, mktime reads the fields as local time, and tm_isdst -1 lets the C
        // library decide whether daylight saving applies. tm holds no fraction, so the
        // microseconds are added afterwards.
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        const std::time_t epochSeconds = std::mktime(&local);
        if (epochSeconds == static_cast<std::time_t>(-1)) {
            return std::nullopt;
        }
        return Timestamp{seconds{epochSeconds} + microseconds{micros}};
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }

    bool literal(char c)
    {
        if (!atEnd() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Takes exactly `digits` digits. Fewer digits or a non-digit fails, so "7" where two are
    // needed is refused rather than read as 07.
    bool number(int digits, int& value)
    {
        value = 0;
        for (int i = 0; i < digits; ++i) {
            if (atEnd() || !std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
                return false;
            }
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        return true;
    }

    // One or more digits; the first six give the microseconds.
    bool fraction(long& micros)
    {
        // Digits past the sixth are consumed but ignored, and fewer than six are scaled up: "5"
        // gives 500000, and "123456789" gives 123456.
        micros = 0;
        int digits = 0;
        while (!atEnd() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            if (digits < 6) {
                micros = micros * 10 + (text_[pos_] - '0');
            }
            ++digits;
            ++pos_;
        }
        for (int i = digits; i < 6; ++i) {
            micros *= 10;
        }
        return digits > 0;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The member's value; none when it is absent or the JSON null.
const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    // The returned pointer points into `object` and is valid only while `object` lives.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

} // namespace

// Linear scan where the first entry with the id wins; loadWith adds each account only once.
const std::vector<EnforcementEvent>* RecentEvents::find(const std::string& accountId) const
{
    for (const auto& account : accounts) {
        if (account.accountId == accountId) {
            return &account.events;
        }
    }
    return nullptr;
}

std::string cutMessage(const std::string& message, int maxUnits)
{
    // Negative limits count as zero, so the size_t conversion never wraps: -5 becomes 0.
    return cutToLength(message, static_cast<std::size_t>(std::max(maxUnits, 0)));
}

std::string encodeEvent(const EnforcementEvent& event)
{
    // ordered_json keeps the keys in the order they are set. dump(-1) writes a single line without
    // indentation. The replace handler writes invalid UTF-8 as U+FFFD instead of throwing, so a
    // bad message does not make encoding fail.
    nlohmann::ordered_json record;
    record["at"] = formatUtc(event.at);
    record["accountId"] = event.accountId;
    record["symbol"] = event.symbol;
    record["kind"] = toString(event.kind);
    record["message"] = cutMessage(event.message);
    record["success"] = event.success;
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<EnforcementEvent> decodeEvent(const std::string& line)
{
    // Surrounding whitespace is dropped first, and a blank line is not a record.
    const std::string_view text = trimmed(line);
    if (text.empty()) {
        return std::nullopt;
    }
    // Any exception thrown while parsing or reading members ends as no event.
    try {
        const std::optional<nlohmann::json> parsed = parseBoundedJson(text);
        if (!parsed || !parsed->is_object()) {
            return std::nullopt;
        }
        const nlohmann::json& record = *parsed;
        const auto* at = member(record, "at");
        if (at && !at->is_string()) {
            return std::nullopt;
        }
        // An absent or null "at" leaves empty text, which the reader refuses, so every decoded
        // event has an instant. Only "at" and "accountId" are required.
        const auto time = IsoReader(at ? at->get_ref<const std::string&>() : std::string()).read();
        if (!time) {
            return std::nullopt;
        }
        const auto* accountId = member(record, "accountId");
        if (!accountId || !accountId->is_string()) {
            return std::nullopt;
        }
        const auto* symbol = member(record, "symbol");
        if (symbol && !symbol->is_string()) {
            return std::nullopt;
        }
        const auto* message = member(record, "message");
        if (message && !message->is_string()) {
            return std::nullopt;
        }
        const auto* success = member(record, "success");
        if (success && !success->is_boolean()) {
            return std::nullopt;
        }
        // An absent, non-string or unknown kind reads as error instead of refusing the line.
        EnforcementKind kind = EnforcementKind::error;
        if (const auto* name = member(record, "kind"); name && name->is_string()) {
            kind = enforcementKindFromName(name->get_ref<const std::string&>()).value_or(EnforcementKind::error);
        }
        EnforcementEvent event;
        event.at = *time;
        event.accountId = accountId->get<std::string>();
        event.symbol = symbol ? symbol->get<std::string>() : std::string();
        event.kind = kind;
        event.message = message ? message->get<std::string>() : std::string();
        // A missing symbol or message reads as empty, and a missing success reads as true.
        event.success = success ? success->get<bool>() : true;
        return event;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Copies the journal values out of the config, so later changes to `config` do not reach the
// journal.
EventJournal::EventJournal(std::shared_ptr<AppendOnlyLog> log, const RuntimeConfig& config)
    : state_(std::make_shared<State>(State{std::move(log), config.journalMaxLines, config.journalTrimEvery,
                                           config.journalReadLines, config.eventsPerAccount}))
{
}

QCoro::Task<void> EventJournal::append(EnforcementEvent event)
{
    // A member coroutine would hold only `this`. The static function's frame holds its own
    // reference to the shared state instead.
    return appendWith(state_, std::move(event));
}

QCoro::Task<RecentEvents> EventJournal::loadRecent()
{
    return loadWith(state_);
}

QCoro::Task<void> EventJournal::rotate()
{
    return rotateWith(state_);
}

QCoro::Task<void> EventJournal::flush()
{
    return flushWith(state_);
}

QCoro::Task<void> EventJournal::flushWith(std::shared_ptr<State> state)
{
    // Each append decrements `appending` and wakes `written` when it ends, so the loop checks the
    // count again after each one. Appends begun while the flush waits also hold it up.
    while (state->appending > 0) {
        co_await state->written->next();
    }
}

QCoro::Task<void> EventJournal::appendWith(std::shared_ptr<State> state, EnforcementEvent event)
{
    // Counted before the first suspension, so a flush begun after this call waits for it.
    ++state->appending;
    bool trim = false;
    try {
        const std::string line = encodeEvent(event);
        co_await state->log->append(line);
        // Only successful appends count toward the next trim. With trimEvery 100, the hundredth
        // success resets the count to 0 and trims.
        ++state->appendsSinceTrim;
        if (state->appendsSinceTrim >= state->trimEvery) {
            state->appendsSinceTrim = 0;
            trim = true;
        }
    } catch (...) {
        // A journal that cannot write loses the event; the runtime goes on.
    }
    // The line is written (or lost): a flush waits no longer for it.
    --state->appending;
    state->written->wake();
    // The trim runs after the count drops and the flush is woken, so a flush does not wait for the
    // trim.
    if (trim) {
        try {
            co_await state->log->trim(state->keepLines);
        } catch (...) {
        }
    }
}

QCoro::Task<RecentEvents> EventJournal::loadWith(std::shared_ptr<State> state)
{
    std::vector<std::string> lines;
    try {
        // A failed read restores nothing: the result is empty rather than an error.
        lines = co_await state->log->readRecent(state->readLines);
    } catch (...) {
        co_return RecentEvents{};
    }
    RecentEvents recent;
    std::unordered_map<std::string, std::size_t> positionOf;
    // Walks back from the last line, which is the newest. Each account's events therefore come out
    // newest first, and accounts appear in the order they are first met.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        auto event = decodeEvent(*line);
        if (!event) {
            continue;
        }
        // positionOf maps an account id to its index in recent.accounts; try_emplace adds the id
        // only on first sight.
        const auto [found, added] = positionOf.try_emplace(event->accountId, recent.accounts.size());
        if (added) {
            recent.accounts.push_back(AccountEvents{event->accountId, {}});
        }
        auto& events = recent.accounts[found->second].events;
        // An account that already holds eventsPerAccount events takes no older ones, while lines
        // of other accounts are still read.
        if (static_cast<int>(events.size()) >= state->eventsPerAccount) {
            continue;
        }
        events.push_back(std::move(*event));
    }
    co_return recent;
}

QCoro::Task<void> EventJournal::rotateWith(std::shared_ptr<State> state)
{
    try {
        co_await state->log->trim(state->keepLines);
    } catch (...) {
        // The log stays as long as it is until the next trim.
    }
}

} // namespace stelmar
