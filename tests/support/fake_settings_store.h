#pragma once

#include "domain/ports/settings_store.h"
#include "support/call_gate.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stelmar::test {

// An in-memory SettingsStore that records every write and can fail on purpose.
class FakeSettingsStore : public SettingsStore {
public:
    using Write = std::pair<std::string, std::string>;

    std::map<std::string, std::string> values;
    // Every setString in call order, failed ones included.
    std::vector<Write> writes;
    // Writes throw std::runtime_error and store nothing.
    bool failWrites = false;
    // Held writes wait here (after being recorded) before acting.
    CallGate gate;

    std::optional<std::string> getString(const std::string& key) const override;
    QCoro::Task<void> setString(std::string key, std::string value) override;

    // The writes of one key, oldest first.
    std::vector<std::string> writesOf(const std::string& key) const;
};

} // namespace stelmar::test
