/*
 * In-memory settings: reads are synchronous lookups, and writes are logged, held at the gate, then
 * stored unless failWrites is set; writesOf filters that log by key.
 */
#include "support/fake_settings_store.h"

#include <stdexcept>

namespace stelmar::test {

std::optional<std::string> FakeSettingsStore::getString(const std::string& key) const
{
    const auto it = values.find(key);
    if (it == values.end()) {
        return std::nullopt;
    }
    return it->second;
}

QCoro::Task<void> FakeSettingsStore::setString(std::string key, std::string value)
{
    // Logged before awaiting the gate, so a held write is visible before it lands in values.
    writes.emplace_back(key, value);
    co_await gate.pass();
    if (failWrites) {
        throw std::runtime_error("settings write failed: " + key);
    }
    values[key] = std::move(value);
}

std::vector<std::string> FakeSettingsStore::writesOf(const std::string& key) const
{
    std::vector<std::string> result;
    for (const auto& [writtenKey, value] : writes) {
        if (writtenKey == key) {
            result.push_back(value);
        }
    }
    return result;
}

} // namespace stelmar::test
