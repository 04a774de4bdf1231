/*
 * Keeps settings as an ordered list of string pairs. They are loaded from settings.json in the
 * application-support directory and written back whole on each change. load reads the file with a
 * SAX reader that keeps only top-level members as text. It renames a malformed or non-object file
 * to ".corrupt" and marks an unreadable one to be moved aside before the next write. setString
 * changes the values in memory at once and queues a snapshot write on the SerialQueue, so writes
 * reach the file one at a time, in call order. InMemorySettingsStore offers the same get and set
 * without any file.
 */
#include "platform/settings_store_impl.h"

#include "domain/models/bounded_json.h"
#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "platform/text_encoding.h"

#include <QDebug>
#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace stelmar {

namespace {

void logLine(const std::string& text)
{
    qWarning().noquote() << QString::fromStdString(text);
}

// A JSON string literal: quotation mark, reverse solidus and characters below
// U+0020 escaped, everything else written as it is.
std::string quoted(const std::string& text)
{
    // Indent -1 gives a one-line literal. The replace handler writes invalid UTF-8 as U+FFFD
    // instead of throwing.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Collects the members of a top-level JSON object as texts: strings as they
// are, numbers and booleans in their text form; null, arrays and objects are
// skipped. Anything below the top level is ignored, but a document nested
// deeper than kMaxJsonDepth is malformed, as everywhere else.
class TopLevelMembers final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool topIsObject = false;
    std::string error;
    OrderedSettings members;

    bool null() override { return true; }
    bool boolean(bool value) override { return member(value ? "true" : "false"); }
    // Numbers become their text, so {"limit": 30} stores limit as "30", the same as the string
    // "30".
    bool number_integer(number_integer_t value) override { return member(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return member(std::to_string(value)); }
    bool number_float(number_float_t value, const string_t&) override
    {
        // Shortest round-trip form, "5.0" for whole values.
        return member(nlohmann::json(value).dump());
    }
    bool string(string_t& value) override { return member(value); }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        // Only the outermost value decides: a top-level array leaves topIsObject false, and load
        // then quarantines the file.
        if (depth_ == 0) {
            topIsObject = true;
        }
        return enter();
    }
    bool key(string_t& value) override
    {
        // Only keys at depth 1 name top-level members. Keys of nested objects leave key_ alone,
        // and member's depth check skips their values.
        if (depth_ == 1) {
            key_ = value;
        }
        return true;
    }
    bool end_object() override
    {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override
    {
        --depth_;
        return true;
    }
    // Returning false stops sax_parse, which then answers false; error keeps the parser's message
    // for the log.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override
    {
        error = failure.what();
        return false;
    }

private:
    bool enter()
    {
        // Objects and arrays count together toward the depth, so mixed nesting such as [{[...]}]
        // reaches the limit as fast as nested objects do.
        if (++depth_ > kMaxJsonDepth) {
            error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        return true;
    }

    bool member(std::string value)
    {
        if (depth_ == 1 && topIsObject) {
            // For a repeated key, put keeps the first position and the last value.
            members.put(key_, std::move(value));
        }
        return true;
    }

    int depth_ = 0;
    std::string key_;
};

QCoro::Task<void> writeSnapshot(std::function<void()> write)
{
    // The synchronous write is wrapped as a task so that it can be queued on the SerialQueue.
    write();
    co_return;
}

} // namespace

// --- OrderedSettings ---

const std::string* OrderedSettings::find(const std::string& key) const
{
    // Linear search in insertion order; put keeps keys unique, so the first match is the only one.
    for (const auto& entry : entries_) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

void OrderedSettings::put(const std::string& key, std::string value)
{
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

std::string encodeSettingsDocument(const OrderedSettings& values)
{
    if (values.empty()) {
        // An empty store is written as "{}", not as braces around a blank line.
        return "{}";
    }
    std::string text = "{\n";
    bool first = true;
    for (const auto& [key, value] : values.entries()) {
        if (!first) {
            text += ",\n";
        }
        first = false;
        // Every value is written as a JSON string: key "limit" with value "30" gives   "limit":
        // "30", so a number read from the file comes back quoted after the next write.
        text += "  " + quoted(key) + ": " + quoted(value);
    }
    text += "\n}";
    return text;
}

// --- FileSettingsStore ---

FileSettingsStore::FileSettingsStore(std::string file)
    : state_(std::make_shared<State>(State{std::move(file), false}))
{
}

FileSettingsStore::~FileSettingsStore() = default;

QCoro::Task<std::unique_ptr<FileSettingsStore>> FileSettingsStore::open()
{
    const std::string directory = co_await HostPaths::appSupportDirectory();
    auto store = std::make_unique<FileSettingsStore>(HostPaths::join(directory, "settings.json"));
    // reload runs before the store is handed out, so getString answers the file's content from the
    // start.
    co_await store->reload();
    co_return store;
}

std::string FileSettingsStore::corruptFile() const
{
    return state_->file + ".corrupt";
}

QCoro::Task<void> FileSettingsStore::reload()
{
    load();
    co_return;
}

void FileSettingsStore::load()
{
    // Values and the move-aside mark are reset first, so reloading a missing or blank file leaves
    // an empty store.
    values_.clear();
    state_->moveAsideBeforeWrite = false;
    const std::string& path = state_->file;

    QByteArray bytes;
    try {
        std::optional<QByteArray> content = readExisting(path);
        // No content means no file; the store starts empty, and the first write creates the file.
        if (!content) {
            return;
        }
        bytes = std::move(*content);
        if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
            throw std::runtime_error("the file is not valid UTF-8");
        }
    } catch (const std::exception& failure) {
        logLine("SettingsStore: не смог прочитать " + path + ": " + failure.what());
        // Kept where it is, but moved aside before the first write replaces
        // it, so the stored accounts and limits are never silently lost.
        state_->moveAsideBeforeWrite = true;
        return;
    }

    // A UTF-8 byte order mark is dropped before parsing.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    // A blank or whitespace-only file counts as empty settings and is left in place.
    if (QString::fromUtf8(bytes).trimmed().isEmpty()) {
        return;
    }

    try {
        TopLevelMembers reader;
        const std::string text = bytes.toStdString();
        if (!nlohmann::json::sax_parse(text, &reader)) {
            logLine("SettingsStore: битый JSON в " + path + ": " + reader.error);
            // The malformed file is renamed at once, so the next write starts a fresh file beside
            // it.
            quarantine(path);
            return;
        }
        if (!reader.topIsObject) {
            logLine("SettingsStore: ожидался JSON-объект в " + path);
            quarantine(path);
            return;
        }
        values_ = std::move(reader.members);
    } catch (const std::exception& failure) {
        logLine("SettingsStore: битый JSON в " + path + ": " + failure.what());
        quarantine(path);
    }
}

// A file that is already gone counts as moved aside. The answer is false only when the rename
// fails, and that failure is logged.
bool FileSettingsStore::quarantine(const std::string& file)
{
    try {
        if (!QFile::exists(QString::fromStdString(file))) {
            return true;
        }
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(file), std::filesystem::path(file + ".corrupt"),
                                error);
        if (error) {
            throw std::runtime_error(error.message());
        }
        return true;
    } catch (const std::exception& failure) {
        logLine(std::string("SettingsStore: не смог отвести битый файл: ") + failure.what());
        return false;
    }
}

std::optional<std::string> FileSettingsStore::getString(const std::string& key) const
{
    if (const auto* value = values_.find(key)) {
        return *value;
    }
    return std::nullopt;
}

QCoro::Task<void> FileSettingsStore::setString(std::string key, std::string value)
{
    const auto* existing = values_.find(key);
    // Setting a value equal to the stored one writes nothing.
    if (existing && *existing == value) {
        co_return;
    }
    values_.put(key, std::move(value));
    co_await flush();
}

QCoro::Task<void> FileSettingsStore::flush()
{
    // The snapshot is taken now, so every write stores the state of its own call.
    auto write = [state = state_, snapshot = values_] { writeAtomically(*state, snapshot); };
    // Each flush waits behind earlier ones, so the file ends with the latest call's snapshot. The
    // state is a shared_ptr, so a queued write can outlive the store.
    return pending_.run<void>([write] { return writeSnapshot(write); });
}

void FileSettingsStore::writeAtomically(State& state, const OrderedSettings& snapshot)
{
    try {
        // This happens at most once. The mark is cleared only after a successful move, and a
        // failed move ends this write, so the unreadable file is never overwritten.
        if (state.moveAsideBeforeWrite) {
            if (!quarantine(state.file)) {
                throw std::runtime_error("the unreadable file could not be moved aside");
            }
            state.moveAsideBeforeWrite = false;
        }
        ensureParentDirectory(state.file);
        replaceAtomically(state.file, encodeSettingsDocument(snapshot));
    } catch (const std::exception& failure) {
        // Failures are only logged, so setString's caller never sees a failed save, and the value
        // stays set in memory.
        logLine("SettingsStore: не смог сохранить " + state.file + ": " + failure.what());
        // The ".tmp" path beside the file is removed after any failure.
        removeQuietly(state.file + ".tmp");
    }
}

// --- InMemorySettingsStore ---

InMemorySettingsStore::InMemorySettingsStore(OrderedSettings values) : values_(std::move(values)) {}

std::optional<std::string> InMemorySettingsStore::getString(const std::string& key) const
{
    if (const auto* value = values_.find(key)) {
        return *value;
    }
    return std::nullopt;
}

QCoro::Task<void> InMemorySettingsStore::setString(std::string key, std::string value)
{
    // Unlike the file store, there is no check for an unchanged value and nothing is written; the
    // values last only for the run.
    values_.put(key, std::move(value));
    co_return;
}

} // namespace stelmar
