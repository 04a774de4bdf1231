#pragma once

#include <QCoroTask>

#include <optional>
#include <string>

namespace stelmar {

// Persisted text values by key. All values are held in memory, so reads
// answer at once; writes complete when the store has taken the value.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<std::string> getString(const std::string& key) const = 0;
    virtual QCoro::Task<void> setString(std::string key, std::string value) = 0;
};

} // namespace stelmar
