/*
 * Tests FileAppendOnlyLog and readLogTail. Appends flatten each entry to one trimmed line, skip
 * blank entries and mend an unterminated last line. readRecent answers the last non-blank lines
 * from a tail window that widens until lines are whole, up to a cap. trim rewrites only when more
 * lines exist than it keeps, and never shortens a file whose line starts it cannot see. Calls not
 * awaited run in call order. A failure is logged once and does not stop the next call.
 */
#include "platform/event_log_impl.h"

#include "file_helpers.h"
#include "log_capture.h"
#include "support/run_task.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using test::exists;
using test::LogCapture;
using test::readBytes;
using test::runTask;
using test::writeBytes;

using Lines = std::vector<std::string>;

std::string numberedLines(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

Lines numbered(int from, int to)
{
    Lines lines;
    for (int i = from; i <= to; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    return lines;
}

class EventLogTest : public test::TemporaryDirectoryTest {
protected:
    std::string logPath() const { return path("events.jsonl"); }

    FileAppendOnlyLog log_{logPath()};
};

TEST_F(EventLogTest, AppendWritesOneCleanLineEach)
{
    runTask(log_.append("{\"a\":1}"));
    runTask(log_.append("first\r\nsecond\rthird\nfourth"));
    runTask(log_.append("  padded\t"));
    // Each CR and each LF becomes a space, so "\r\n" gives two spaces. Surrounding whitespace is
    // trimmed, so "  padded\t" becomes "padded".
    EXPECT_EQ(readBytes(logPath()), "{\"a\":1}\nfirst  second third fourth\npadded\n");
}

TEST_F(EventLogTest, BlankAppendWritesNothing)
{
    runTask(log_.append(" \r\n\t "));
    // A blank entry neither writes a line nor creates the file.
    EXPECT_FALSE(exists(logPath()));
}

struct LeadingNewlineCase {
    const char* name;
    std::optional<std::string> before;  // none: no file
    std::string after;
};

void PrintTo(const LeadingNewlineCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeadingNewline : public EventLogTest, public ::testing::WithParamInterface<LeadingNewlineCase> {};

// A file not ending in "\n" gets one before the new line. A trailing lone "\r" counts as
// unterminated, so it becomes "\r\n".
TEST_P(LeadingNewline, RepairsAnUnterminatedLastLine)
{
    const auto& c = GetParam();
    if (c.before) {
        writeBytes(logPath(), *c.before);
    }
    runTask(log_.append("new"));
    EXPECT_EQ(readBytes(logPath()), c.after);
}

INSTANTIATE_TEST_SUITE_P(Files, LeadingNewline,
                         ::testing::Values(LeadingNewlineCase{"Missing", std::nullopt, "new\n"},
                                           LeadingNewlineCase{"Empty", "", "new\n"},
                                           LeadingNewlineCase{"Terminated", "old\n", "old\nnew\n"},
                                           LeadingNewlineCase{"Unterminated", "{\"at\":\"20", "{\"at\":\"20\nnew\n"},
                                           LeadingNewlineCase{"CarriageReturnLast", "old\r", "old\r\nnew\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogTest, ReadRecentAnswersTheLastNonBlankLines)
{
    EXPECT_EQ(runTask(log_.readRecent(2000)), Lines{}) << "missing file";
    writeBytes(logPath(), numberedLines(1, 10000));
    EXPECT_EQ(runTask(log_.readRecent(2000)), numbered(8001, 10000));

    writeBytes(logPath(), "one\n\n   \ntwo\r\nthree\rfour\n \t\n");
    // "\r\n" and a lone "\r" both end a line; empty and whitespace-only lines are skipped and not
    // counted.
    EXPECT_EQ(runTask(log_.readRecent(2000)), (Lines{"one", "two", "three", "four"}));
    EXPECT_EQ(runTask(log_.readRecent(2)), (Lines{"three", "four"}));
    EXPECT_EQ(runTask(log_.readRecent(0)), Lines{});
}

TEST_F(EventLogTest, ReadRecentKeepsAnUnterminatedLastLine)
{
    writeBytes(logPath(), "one\ntwo");
    EXPECT_EQ(runTask(log_.readRecent(5)), (Lines{"one", "two"}));
}

TEST_F(EventLogTest, MalformedBytesBecomeReplacementCharacters)
{
    writeBytes(logPath(), "ok\nbad \xFF\xFE end\nжурнал\n");
    EXPECT_EQ(runTask(log_.readRecent(5)), (Lines{"ok", "bad \uFFFD\uFFFD end", "журнал"}));
}

TEST_F(EventLogTest, WindowGrowsUntilALongLastLineIsWhole)
{
    const std::string longLine(300 * 1024, 'x');  // far beyond the first 16 KiB window
    writeBytes(logPath(), "short\n" + longLine + "\n");
    EXPECT_EQ(runTask(log_.readRecent(1)), Lines{longLine});
    EXPECT_EQ(runTask(log_.readRecent(2)), (Lines{"short", longLine}));
}

TEST_F(EventLogTest, WindowStopsGrowingAtTheCap)
{
    const std::string huge(10 * 1024 * 1024, 'a');
    const std::string big(10 * 1024 * 1024, 'b');
    writeBytes(logPath(), huge + "\n" + big + "\nlast\n");
    // reachedStart is false because the capped window ends inside the first line.
    const auto tail = readLogTail(logPath(), 5);
    EXPECT_FALSE(tail.reachedStart);
    // The 16 MiB window starts inside the first line, which is dropped as partial.
    EXPECT_EQ(tail.lines, (Lines{big, "last"}));
    EXPECT_EQ(runTask(log_.readRecent(5)), (Lines{big, "last"}));
}

// Exactly 5000 lines fit, so the file keeps its CRLF endings byte for byte.
TEST_F(EventLogTest, TrimLeavesAFileThatFitsUntouched)
{
    std::string crlf;
    for (int i = 1; i <= 5000; ++i) {
        crlf += "line " + std::to_string(i) + "\r\n";
    }
    writeBytes(logPath(), crlf);
    runTask(log_.trim(5000));
    EXPECT_EQ(readBytes(logPath()), crlf) << "not rewritten";
}

TEST_F(EventLogTest, TrimRewritesTheLastLinesWhenThereAreMore)
{
    writeBytes(logPath(), numberedLines(1, 5001));
    runTask(log_.trim(5000));
    EXPECT_EQ(readBytes(logPath()), numberedLines(2, 5001));
    EXPECT_FALSE(exists(logPath() + ".tmp"));

    writeBytes(logPath(), "a\n\n\nb\n");
    runTask(log_.trim(3));
    // Two non-blank lines are within 3, so nothing is rewritten. trim(1) keeps "b", and trim(0)
    // empties the file but leaves it in place.
    EXPECT_EQ(readBytes(logPath()), "a\n\n\nb\n") << "blank lines are not counted";
    runTask(log_.trim(1));
    EXPECT_EQ(readBytes(logPath()), "b\n");
    runTask(log_.trim(0));
    EXPECT_EQ(readBytes(logPath()), "");
}

// Lines longer than the read window: the trim cannot see where the lines it
// keeps begin. It used to rewrite the file with what the window held, down to
// nothing for a window inside one line.
TEST_F(EventLogTest, TrimNeverDropsLinesItShouldKeep)
{
    const std::string huge(20 * 1024 * 1024, 'a');
    const std::string big(10 * 1024 * 1024, 'b');
    // Both files hold fewer than five lines, but the window cannot reach their start to count
    // them.
    for (const std::string& content : {huge + "\n", big + "\n" + big + "\nlast\n"}) {
        writeBytes(logPath(), content);
        runTask(log_.trim(5));
        // EXPECT_TRUE on the comparison avoids printing megabytes of text on failure.
        EXPECT_TRUE(readBytes(logPath()) == content) << "the file stays whole";
    }
}

TEST_F(EventLogTest, TrimOfAMissingFileDoesNothing)
{
    runTask(log_.trim(10));
    EXPECT_FALSE(exists(logPath()));
}

TEST_F(EventLogTest, OperationsCalledWithoutWaitingRunInCallOrder)
{
    std::vector<QCoro::Task<void>> writes;
    for (int i = 1; i <= 5; ++i) {
        writes.push_back(log_.append("line " + std::to_string(i)));
    }
    auto readBeforeTrim = log_.readRecent(100);
    writes.push_back(log_.trim(3));
    writes.push_back(log_.append("line 6"));
    auto readAfter = log_.readRecent(100);
    for (auto& write : writes) {
        runTask(std::move(write));
    }
    EXPECT_EQ(runTask(std::move(readBeforeTrim)), numbered(1, 5));
    EXPECT_EQ(runTask(std::move(readAfter)), numbered(3, 6)) << "nothing appended before the trim is lost";
}

TEST_F(EventLogTest, FailedOperationIsLoggedAndTheNextOneRuns)
{
    const std::string blocked = path("blocker/events.jsonl");
    // A file named "blocker" stands where the log's folder must be created, so the append fails.
    writeBytes(path("blocker"), "a file where the directory must go");
    FileAppendOnlyLog log(blocked);
    LogCapture capture;
    runTask(log.append("lost"));
    EXPECT_EQ(capture.count("EventLog: операция не удалась: "), 1);

    QFile::remove(test::q(path("blocker")));
    runTask(log.append("kept"));
    EXPECT_EQ(readBytes(blocked), "kept\n") << "the directory is created on demand";
    // The later successful append logs nothing; the only line is the earlier failure.
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(EventLogTest, FailedReadAnswersNoLines)
{
    // A directory at the log path makes reading fail, which answers an empty list plus one log
    // line.
    test::makeBlockingDirectory(logPath());
    LogCapture capture;
    EXPECT_EQ(runTask(log_.readRecent(10)), Lines{});
    EXPECT_EQ(capture.count("EventLog: операция не удалась: "), 1);
}

TEST_F(EventLogTest, FailedTrimKeepsTheLog)
{
    writeBytes(logPath(), numberedLines(1, 10));
    // A directory at the temporary path stops the rewrite; the log keeps all ten lines.
    test::makeBlockingDirectory(logPath() + ".tmp");
    LogCapture capture;
    runTask(log_.trim(5));
    EXPECT_EQ(capture.count("EventLog: операция не удалась: "), 1);
    EXPECT_EQ(readBytes(logPath()), numberedLines(1, 10));

    test::removeDirectory(logPath() + ".tmp");
    runTask(log_.trim(5));
    // Once the temporary path is free, the trim keeps the last five lines, 6 to 10.
    EXPECT_EQ(readBytes(logPath()), numberedLines(6, 10));
}

} // namespace
} // namespace stelmar
