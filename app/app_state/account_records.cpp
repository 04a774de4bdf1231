/*
 * Converts between account records and the stored JSON account document. Encoding writes each
 * record's six members in a fixed order. Decoding parses with numbers kept as written and skips
 * elements that are not objects. It fills missing members from defaults, and turns any failure
 * into an empty result marked rejected.
 */
#include "app_state/account_records.h"

#include "app_state/json_members.h"
#include "domain/models/exact_json.h"
#include "runtime/account_view.h"

namespace stelmar {

namespace {

using json_members::readBool;
using json_members::readText;

// The id is the one member with no fallback and must be text. The other members go through
// readText and readBool, which give the default for missing or null and throw on a wrong type. A
// limits member that is not an object, such as a number, silently takes defaultLimits instead of
// throwing.
AccountRecord readRecord(const nlohmann::json& object)
{
    const auto id = object.find("id");
    if (id == object.end() || !id->is_string()) {
        throw JsonTypeError("a record without a text id");
    }
    AccountRecord record;
    record.id = id->get<std::string>();
    record.exchange = readText(object, "exchange", "Bybit");
    record.label = readText(object, "label", "Аккаунт");
    record.isDemo = readBool(object, "isDemo", true);
    record.hasCredentials = readBool(object, "hasCredentials", false);
    const auto limits = object.find("limits");
    record.limits = limits != object.end() && limits->is_object() ? RiskLimits::fromJson(*limits)
                                                                  : defaultLimits;
    return record;
}

} // namespace

AccountRecord AccountRecord::fromView(const AccountView& view)
{
    return {view.id(), view.exchange(), view.label(), view.isDemo(), view.hasCredentials(),
            view.limits()};
}

std::string encodeAccountRecords(const std::vector<AccountRecord>& records)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const AccountRecord& record : records) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["id"] = record.id;
        object["exchange"] = record.exchange;
        object["label"] = record.label;
        object["isDemo"] = record.isDemo;
        object["hasCredentials"] = record.hasCredentials;
        object["limits"] = record.limits.toJson();
        array.push_back(std::move(object));
    }
    // A label typed with broken UTF-8 must not make the whole list unwritable.
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

LoadedRecords decodeAccountRecords(const std::string& text)
{
    // No stored text gives no records and is not rejected, unlike text that cannot be read.
    if (text.empty()) {
        return {};
    }
    const std::optional<nlohmann::json> document = parseJsonKeepingNumbers(text);
    if (!document || !document->is_array()) {
        return {.records = {}, .rejected = true};
    }
    LoadedRecords loaded;
    // One bad record rejects the whole document, not just that element. For example,
    // [{"id":"a"},{"id":7}] gives no records and rejected set, because readRecord throws on the
    // second id.
    try {
        for (const nlohmann::json& element : *document) {
            if (element.is_object()) {
                loaded.records.push_back(readRecord(element));
            }
        }
    } catch (...) {
        return {.records = {}, .rejected = true};
    }
    return loaded;
}

} // namespace stelmar
