/*
 * Implements the line log as a file that is touched only by tasks queued on chain_, so each public
 * call runs after the calls made before it. readLogTail reads the end of the file in a growing
 * window, splits on any line ending, and drops blank lines and a first piece that may be partial;
 * readRecent and trim both build on it. append first reduces the line to one trimmed line and adds
 * a leading line feed when the file lacks a final one. Each public method catches exceptions and
 * logs them; readRecent then answers an empty list.
 */
#include "platform/event_log_impl.h"

#include "domain/models/text_util.h"
#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "platform/text_encoding.h"

#include <QDebug>
#include <QFile>
#include <QString>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace stelmar {

namespace {

void logFailure(const char* what)
{
    qWarning().noquote() << QStringLiteral("EventLog: операция не удалась: ") + QString::fromUtf8(what);
}

// ASCII white space is skipped byte by byte and the first other ASCII byte answers false at once.
// Only a line whose first such byte is non-ASCII is decoded and trimmed by Qt; a no-break space
// followed by "x" still answers false.
bool isBlank(std::string_view line)
{
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAsciiSpace(c)) {
            continue;
        }
        if (byte < 0x80) {
            return false;
        }
        // Only lines of other white space (no-break spaces and the like) get here.
        return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).trimmed().isEmpty();
    }
    return true;
}

// The line as text: malformed UTF-8 sequences become U+FFFD.
std::string toText(std::string_view line)
{
    // Valid lines are copied as they are; only invalid ones go through QString.
    if (isValidUtf8(line)) {
        return std::string(line);
    }
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).toStdString();
}

// Splits at "\n", "\r\n" or a lone "\r"; a final terminator gives no empty line.
std::vector<std::string_view> splitLines(std::string_view bytes)
{
    // "a\r\nb\rc\n" gives "a", "b" and "c"; "\n\n" gives two empty lines, which readLogTail then
    // drops as blank.
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') {
            continue;
        }
        lines.push_back(bytes.substr(begin, i - begin));
        // A CR followed by LF counts as one terminator, not two.
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') {
            ++i;
        }
        begin = i + 1;
    }
    if (begin < size) {
        lines.push_back(bytes.substr(begin));
    }
    return lines;
}

// Carriage returns and line feeds become spaces, then the ends are trimmed.
std::string cleanLine(const std::string& line)
{
    // An interior line break would split one entry across lines of the file, so it becomes a
    // space; a line of only white space comes out empty and appendNow writes nothing.
    QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed().toStdString();
}

// True when the file's last byte is something other than a line feed, so a
// new line must start with one. Any failure answers false.
bool needsLeadingNewline(const std::string& path)
{
    // When the last byte cannot be read, no line feed is added and the new line is written
    // straight after the existing bytes.
    try {
        QFile file(QString::fromStdString(path));
        if (!file.exists() || file.size() == 0) {
            return false;
        }
        if (!file.open(QIODevice::ReadOnly) || !file.seek(file.size() - 1)) {
            return false;
        }
        char last = 0;
        return file.getChar(&last) && last != '\n';
    } catch (...) {
        return false;
    }
}

QCoro::Task<std::vector<std::string>> readRecentNow(std::string path, int maxLines)
{
    // A negative maxLines counts as zero: readLogTail then stops after its first window and
    // answers no lines.
    const auto wanted = static_cast<std::size_t>(std::max(maxLines, 0));
    LogTail tail = readLogTail(path, wanted);
    if (tail.lines.size() > wanted) {
        tail.lines.erase(tail.lines.begin(),
                         tail.lines.end() - static_cast<std::ptrdiff_t>(wanted));
    }
    co_return std::move(tail.lines);
}

QCoro::Task<void> appendNow(std::string path, std::string line)
{
    const std::string cleaned = cleanLine(line);
    if (cleaned.empty()) {
        co_return;
    }
    ensureParentDirectory(path);
    // The leading line feed makes sure the new record starts its own line when the file's last
    // line has no terminator.
    const std::string prefix = needsLeadingNewline(path) ? "\n" : "";
    writeDurably(path, prefix + cleaned + "\n", true);
    co_return;
}

QCoro::Task<void> trimNow(std::string path, int keepLines)
{
    if (!QFile::exists(QString::fromStdString(path))) {
        co_return;
    }
    const auto keep = static_cast<std::size_t>(std::max(keepLines, 0));
    // Asking for keep + 1 lines is enough to learn whether anything lies before the kept ones.
    // With keep 100 and a file of 150 lines, readLogTail answers the last 101 lines with found
    // 150.
    LogTail tail = readLogTail(path, keep + 1);
    // Nothing to drop, or the read window (at its cap) holds no more than the
    // lines to keep: it cannot tell where they begin, so the file stays whole
    // rather than losing lines it should keep.
    if (tail.found <= keep) {
        co_return;
    }
    std::string content;
    // In that case first is 101 - 100 = 1, so the last 100 lines are written back.
    const std::size_t first = tail.lines.size() > keep ? tail.lines.size() - keep : 0;
    for (std::size_t i = first; i < tail.lines.size(); ++i) {
        content += tail.lines[i];
        content += '\n';
    }
    // The rewrite keeps no blank lines and no original line endings: each kept line ends with a
    // single LF, and invalid UTF-8 has already been replaced.
    replaceAtomically(path, content);
    co_return;
}

} // namespace

LogTail readLogTail(const std::string& path, std::size_t wanted)
{
    QFile file(QString::fromStdString(path));
    if (!file.exists()) {
        return {};
    }
    const std::int64_t length = file.size();
    if (length <= 0) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open " + path + ": " + file.errorString().toStdString());
    }
    // wanted is clamped so that multiplying by kBytesPerWantedLine cannot overflow int64.
    const auto wantedLines = static_cast<std::int64_t>(std::min<std::size_t>(wanted, INT64_MAX / 1024));
    std::int64_t window = std::max(FileAppendOnlyLog::kMinimumReadWindow,
                             FileAppendOnlyLog::kBytesPerWantedLine * wantedLines);
    for (;;) {
        // With wanted 100 the window is max(16 KiB, 25 600) = 25 600 bytes; while that is too
        // small it grows to 102 400, then 409 600 and so on, and is cut back here to kWindowCap.
        window = std::min(window, FileAppendOnlyLog::kWindowCap);
        const std::int64_t start = std::max<std::int64_t>(0, length - window);
        if (!file.seek(start)) {
            throw std::runtime_error("cannot seek in " + path + ": " + file.errorString().toStdString());
        }
        const QByteArray bytes = file.read(length - start);
        if (file.error() != QFileDevice::NoError) {
            throw std::runtime_error("cannot read " + path + ": " + file.errorString().toStdString());
        }
        auto lines = splitLines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        const bool reachedStart = start == 0;
        if (!reachedStart && !lines.empty()) {
            // It may be the tail end of a longer line.
            lines.erase(lines.begin());
        }
        std::erase_if(lines, [](std::string_view line) { return isBlank(line); });
        // Stops when the whole file has been read, enough lines were found or the window is at the
        // cap. At the cap, found can be lower than the file's real count, and trimNow then leaves
        // the file whole.
        if (reachedStart || lines.size() >= wanted || window >= FileAppendOnlyLog::kWindowCap) {
            LogTail tail;
            tail.found = lines.size();
            tail.reachedStart = reachedStart;
            // For example, with 8 lines found and 5 wanted, first is 3 and the last five are kept.
            const std::size_t first = lines.size() > wanted ? lines.size() - wanted : 0;
            tail.lines.reserve(lines.size() - first);
            for (std::size_t i = first; i < lines.size(); ++i) {
                tail.lines.push_back(toText(lines[i]));
            }
            return tail;
        }
        window *= FileAppendOnlyLog::kWindowGrowth;
    }
}

FileAppendOnlyLog::FileAppendOnlyLog(std::string file) : file_(std::move(file)) {}

QCoro::Task<std::unique_ptr<FileAppendOnlyLog>> FileAppendOnlyLog::open()
{
    const std::string directory = co_await HostPaths::appSupportDirectory();
    co_return std::make_unique<FileAppendOnlyLog>(HostPaths::join(directory, "events.jsonl"));
}

QCoro::Task<std::vector<std::string>> FileAppendOnlyLog::readRecent(int maxLines)
{
    // The job captures its own copy of the path and arguments, not `this`, and a failure answers
    // an empty list.
    auto path = file_;
    auto run = chain_.run<std::vector<std::string>>(
        [path, maxLines] { return readRecentNow(path, maxLines); });
    try {
        co_return co_await std::move(run);
    } catch (const std::exception& failure) {
        logFailure(failure.what());
    }
    co_return std::vector<std::string>{};
}

QCoro::Task<void> FileAppendOnlyLog::append(std::string line)
{
    auto path = file_;
    // The line is captured by copy because the job may start only after the earlier queued
    // operations have finished.
    auto run = chain_.run<void>([path, line] { return appendNow(path, line); });
    try {
        co_await std::move(run);
    } catch (const std::exception& failure) {
        logFailure(failure.what());
    }
}

QCoro::Task<void> FileAppendOnlyLog::trim(int keepLines)
{
    auto path = file_;
    auto run = chain_.run<void>([path, keepLines] { return trimNow(path, keepLines); });
    try {
        co_await std::move(run);
    } catch (const std::exception& failure) {
        logFailure(failure.what());
    }
}

} // namespace stelmar
