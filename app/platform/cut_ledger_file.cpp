/*
 * Keeps the list of pending cuts in memory and mirrors it to a JSON-lines file, one encoded record
 * per line. The constructor loads the file once: load reads at most kMaxFileBytes, decodes each
 * non-blank line and merges records by linkId. If any line fails, load writes the raw bytes to the
 * corrupt copy and rewrites the file with what did decode. record and remove change records_
 * first, then flush takes an encoded snapshot and queues its write on writes_. The shared State
 * lets a queued write read, and then clear, moveAsideBeforeWrite, which load sets when it could
 * not read the file at all.
 */
#include "platform/cut_ledger_file.h"

#include "domain/models/bounded_json.h"
#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "platform/text_encoding.h"

#include <QDebug>
#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace stelmar {

namespace {

void logLine(const std::string& text)
{
    qWarning().noquote() << QString::fromStdString(text);
}

// Answers the string under `key` only when it is present, is a JSON string and fits kMaxTextBytes;
// a number, null or a 300-byte string all give none, so decodePendingCut refuses the line.
std::optional<std::string> boundedText(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    std::string text = it->get<std::string>();
    if (text.size() > FileCutLedger::kMaxTextBytes) {
        return std::nullopt;
    }
    return text;
}

// Accepts integers only: a float such as 1.5 or the string "1" gives none.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    // An unsigned value above INT64_MAX, such as 2^63, is refused here rather than read as a
    // negative int64.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

// Every record is followed by a line feed, so the text written ends with one, and an empty list
// gives an empty string.
std::string encodeAll(const std::vector<PendingCut>& records)
{
    std::string text;
    for (const PendingCut& cut : records) {
        text += encodePendingCut(cut);
        text += '\n';
    }
    return text;
}

// Splits at line feeds; a final line without one is a line too.
std::vector<std::string_view> lines(std::string_view bytes)
{
    std::vector<std::string_view> result;
    std::size_t begin = 0;
    // begin = stop + 1 steps past the line feed: "a\nb" yields "a" then "b", "a\n" yields only "a"
    // because begin then equals the size, and "\n\n" yields two empty lines.
    while (begin < bytes.size()) {
        const std::size_t end = bytes.find('\n', begin);
        const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
        result.push_back(bytes.substr(begin, stop - begin));
        begin = stop + 1;
    }
    return result;
}

bool isBlank(std::string_view line)
{
    // An empty line, or one of only spaces, tabs or carriage returns, counts as blank; load skips
    // it rather than counting it unreadable.
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Keeps one record per linkId: a known linkId is replaced where it stands, so the order stays that
// of first insertion; a new one is appended.
void upsert(std::vector<PendingCut>& records, PendingCut cut)
{
    const auto same = std::find_if(records.begin(), records.end(),
                                   [&](const PendingCut& r) { return r.linkId == cut.linkId; });
    if (same != records.end()) {
        *same = std::move(cut);
    } else {
        records.push_back(std::move(cut));
    }
}

// Moves `file` to `aside`; true when it is gone from its place.
bool moveAside(const std::string& file, const std::string& aside)
{
    // A file that is already absent counts as moved, so the write that asked may go ahead.
    if (!QFile::exists(QString::fromStdString(file))) {
        return true;
    }
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(file), std::filesystem::path(aside), error);
    if (error) {
        logLine("CutLedger: не смог отвести нечитаемый файл " + file + ": " + error.message());
        return false;
    }
    return true;
}

// Wraps the synchronous write in a task so the serial queue can run it; `write` catches its own
// exceptions, so this task does not fail from them.
QCoro::Task<void> runNow(std::function<void()> write)
{
    write();
    co_return;
}

} // namespace

// ordered_json keeps the keys in this fixed order, and qty is stored as its decimal text, which
// decodePendingCut reads back through Decimal::parse. dump(-1, ...) gives one compact line, and
// invalid UTF-8 in a string is replaced instead of throwing.
std::string encodePendingCut(const PendingCut& cut)
{
    nlohmann::ordered_json object;
    object["accountId"] = cut.accountId;
    object["symbol"] = cut.symbol;
    object["positionIdx"] = cut.positionIdx;
    object["side"] = cut.side;
    object["qty"] = cut.qty.toString();
    object["linkId"] = cut.linkId;
    object["lastSentAt"] = toEpochMicros(cut.lastSentAt);
    object["journalledUnknown"] = cut.journalledUnknown;
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<PendingCut> decodePendingCut(std::string_view line)
{
    // Length and UTF-8 are checked before parsing, so a line of 5000 bytes is refused without
    // being parsed.
    if (line.size() > FileCutLedger::kMaxLineBytes || !isValidUtf8(line)) {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> parsed = parseBoundedJson(line);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const nlohmann::json& object = *parsed;
    const auto accountId = boundedText(object, "accountId");
    const auto symbol = boundedText(object, "symbol");
    const auto positionIdx = wholeNumber(object, "positionIdx");
    const auto side = boundedText(object, "side");
    const auto qtyText = boundedText(object, "qty");
    const auto linkId = boundedText(object, "linkId");
    const auto lastSentAt = wholeNumber(object, "lastSentAt");
    const auto unknown = object.find("journalledUnknown");
    // Every field must be present with its type, and linkId must also be non-empty because records
    // are keyed by it; keys beyond these are ignored.
    if (!accountId || !symbol || !positionIdx || !side || !qtyText || !linkId || linkId->empty() ||
        !lastSentAt || unknown == object.end() || !unknown->is_boolean()) {
        return std::nullopt;
    }
    // A qty text that Decimal::parse rejects drops the whole line.
    std::optional<Decimal> qty = Decimal::parse(*qtyText);
    if (!qty) {
        return std::nullopt;
    }
    PendingCut cut;
    cut.accountId = *accountId;
    cut.symbol = *symbol;
    cut.positionIdx = *positionIdx;
    cut.side = *side;
    cut.qty = std::move(*qty);
    cut.linkId = *linkId;
    cut.lastSentAt = fromEpochMicros(*lastSentAt);
    cut.journalledUnknown = unknown->get<bool>();
    return cut;
}

// State sits behind a shared pointer so that a write queued by flush reaches the path and the flag
// without going through `this`; load runs synchronously here, before any write can be queued.
FileCutLedger::FileCutLedger(std::string file) : state_(std::make_shared<State>(State{std::move(file), false}))
{
    load();
}

FileCutLedger::~FileCutLedger() = default;

QCoro::Task<std::unique_ptr<FileCutLedger>> FileCutLedger::open()
{
    const std::string directory = co_await HostPaths::appSupportDirectory();
    co_return std::make_unique<FileCutLedger>(HostPaths::join(directory, "pending-cuts.jsonl"));
}

void FileCutLedger::load()
{
    const std::string& path = state_->file;
    QByteArray bytes;
    bool oversize = false;
    try {
        QFile file(QString::fromStdString(path));
        // A missing file is a fresh ledger: the list is empty, no flag is set and nothing is
        // logged.
        if (!file.exists()) {
            return;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        // Reading one byte past the bound tells an oversized file apart from one of exactly
        // kMaxFileBytes: reading 1 MiB + 1 bytes means the file is larger.
        bytes = file.read(static_cast<qint64>(kMaxFileBytes) + 1);
        if (file.error() != QFileDevice::NoError) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        if (static_cast<std::size_t>(bytes.size()) > kMaxFileBytes) {
            oversize = true;
            // The extra byte is dropped, so the corrupt copy written below holds only the first
            // kMaxFileBytes.
            bytes.truncate(static_cast<qsizetype>(kMaxFileBytes));
        }
    } catch (const std::exception& failure) {
        // Perhaps readable later: kept in place until a write would replace it.
        logLine("CutLedger: не смог прочитать " + path + ": " + failure.what());
        // The list stays empty and the unread file is left untouched for now; the first flush
        // moves it to the corrupt path before writing.
        state_->moveAsideBeforeWrite = true;
        return;
    }

    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::vector<std::string_view> all = lines(text);
    // In an oversized file the last kept line usually stops mid-record, so it is dropped unless
    // the kept bytes end with a line feed.
    if (oversize && !all.empty() && text.back() != '\n') {
        all.pop_back();  // cut off by the bound
    }
    // The oversize counts as one unreadable line, so a file that is too large is always copied and
    // rewritten, even when every kept line decodes.
    int unreadable = oversize ? 1 : 0;
    for (const std::string_view line : all) {
        if (isBlank(line)) {
            continue;
        }
        if (std::optional<PendingCut> cut = decodePendingCut(line)) {
            // When two lines share a linkId, the later line's record wins.
            upsert(records_, std::move(*cut));
        } else {
            ++unreadable;
        }
    }
    // A fully readable file is left exactly as it is, with no rewrite.
    if (unreadable == 0) {
        return;
    }
    logLine("CutLedger: " + std::to_string(unreadable) + " нечитаемых строк в " + path + ", копия в " +
            corruptFile());
    // The copy first: a crash between the two steps leaves the whole
    // original in place.
    try {
        // If writing the copy throws, the rewrite is never tried, so the original keeps all its
        // lines.
        replaceAtomically(corruptFile(), bytes.toStdString());
        replaceAtomically(path, encodeAll(records_));
    } catch (const std::exception& failure) {
        logLine("CutLedger: не смог сохранить " + path + ": " + failure.what());
        // Both temporaries are removed because either step may have failed partway; records_ keeps
        // the decoded list either way.
        removeQuietly(corruptFile() + ".tmp");
        removeQuietly(path + ".tmp");
    }
}

// pending() sees the change at once, before the queued write reaches the file.
QCoro::Task<void> FileCutLedger::record(PendingCut cut)
{
    upsert(records_, std::move(cut));
    co_await flush();
}

QCoro::Task<void> FileCutLedger::remove(std::string linkId)
{
    // Removing an unknown linkId still rewrites the file, with the list unchanged.
    std::erase_if(records_, [&](const PendingCut& r) { return r.linkId == linkId; });
    co_await flush();
}

QCoro::Task<std::vector<PendingCut>> FileCutLedger::pending()
{
    // A copy: QCoro's co_return moves from a non-const lvalue.
    co_return std::vector<PendingCut>(records_);
}

QCoro::Task<void> FileCutLedger::flush()
{
    // The text is taken now, so each write stores the list as its own call left it.
    auto write = [state = state_, text = encodeAll(records_)] {
        // The flag is cleared only after a successful move. A failed move throws into the catch,
        // this write is skipped and the next flush tries again, so the unread file is never
        // replaced while it is still in place.
        try {
            if (state->moveAsideBeforeWrite) {
                if (!moveAside(state->file, state->file + ".corrupt")) {
                    throw std::runtime_error("the unreadable file could not be moved aside");
                }
                state->moveAsideBeforeWrite = false;
            }
            ensureParentDirectory(state->file);
            replaceAtomically(state->file, text);
        } catch (const std::exception& failure) {
            logLine("CutLedger: не смог сохранить " + state->file + ": " + failure.what());
            // Only this write's temporary is removed; records_ still holds the change, so the next
            // flush writes it again.
            removeQuietly(state->file + ".tmp");
        }
    };
    // The job holds its own copy of `write`, with State kept alive by the captured shared pointer
    // and the text by value.
    return writes_.run<void>([write] { return runNow(write); });
}

} // namespace stelmar
