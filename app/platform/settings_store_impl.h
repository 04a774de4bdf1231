#pragma once

#include "domain/ports/settings_store.h"
#include "platform/serial_queue.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stelmar {

// Text values by key in the order the keys first entered.
class OrderedSettings {
public:
    using Entry = std::pair<std::string, std::string>;

    const std::string* find(const std::string& key) const;
    // Replaces the value of an existing key in place, or appends the key.
    void put(const std::string& key, std::string value);
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// The settings file's own layout: one member a line, two spaces in, "{}"
// when empty, no line break after the closing brace.
std::string encodeSettingsDocument(const OrderedSettings& values);

// The persistent settings store: values held in memory and mirrored to a
// JSON file. Every change rewrites the whole file through "<file>.tmp" and a
// rename, one write at a time in call order, so the file always holds one
// complete snapshot. Nothing is ever reported to callers: failures are
// logged to the developer console.
class FileSettingsStore final : public SettingsStore {
public:
    explicit FileSettingsStore(std::string file);
    ~FileSettingsStore() override;

    // A store on "settings.json" in the application-support directory, loaded.
    // Throws when that directory cannot be found or created.
    static QCoro::Task<std::unique_ptr<FileSettingsStore>> open();

    // Refills the values from the file. Never fails.
    QCoro::Task<void> reload();

    std::optional<std::string> getString(const std::string& key) const override;
    // Completes once the write that stores this change has finished (at once
    // when the value is unchanged). Never fails.
    QCoro::Task<void> setString(std::string key, std::string value) override;

    const std::string& file() const { return state_->file; }
    std::string corruptFile() const;

private:
    struct State {
        std::string file;
        // A file that could not be read is kept in place at load and moved
        // aside before the first write would replace it.
        bool moveAsideBeforeWrite = false;
    };

    void load();
    QCoro::Task<void> flush();
    // Moves the file to "<file>.corrupt"; false (logged) when that fails.
    static bool quarantine(const std::string& file);
    static void writeAtomically(State& state, const OrderedSettings& snapshot);

    std::shared_ptr<State> state_;
    OrderedSettings values_;
    SerialQueue pending_;
};

// The settings store that persists nothing; the fallback when the file store
// cannot be opened.
class InMemorySettingsStore final : public SettingsStore {
public:
    explicit InMemorySettingsStore(OrderedSettings values = {});

    std::optional<std::string> getString(const std::string& key) const override;
    QCoro::Task<void> setString(std::string key, std::string value) override;

private:
    OrderedSettings values_;
};

} // namespace stelmar
