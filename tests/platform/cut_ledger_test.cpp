#include "platform/cut_ledger_file.h"

#include "file_helpers.h"
#include "log_capture.h"
#include "support/memory_cut_ledger.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace stelmar {

// Readable failures.
void PrintTo(const PendingCut& cut, std::ostream* out)
{
    *out << encodePendingCut(cut);
}

namespace {

using test::exists;
using test::LogCapture;
using test::readBytes;
using test::runTask;
using test::writeBytes;

PendingCut cut(std::string linkId, std::string qty = "0.5", std::string symbol = "BTCUSDT")
{
    PendingCut c;
    c.accountId = "acc_1765741234567891";
    c.symbol = std::move(symbol);
    c.positionIdx = 1;
    c.side = "Buy";
    c.qty = Decimal::fromString(qty);
    c.linkId = std::move(linkId);
    c.lastSentAt = fromEpochMicros(1765741234567891);
    return c;
}

std::vector<std::string> linkIds(const std::vector<PendingCut>& records)
{
    std::vector<std::string> ids;
    for (const PendingCut& r : records) {
        ids.push_back(r.linkId);
    }
    return ids;
}

// What the contract is run against: a ledger, and the same ledger as the
// next run of the program finds it.
struct LedgerKind {
    const char* name;
    std::function<std::shared_ptr<CutLedger>(const std::string& file)> open;
    // Whether a new ledger on the same place sees the records (the file), or
    // the one instance stands for what survives (memory).
    bool reopens;
};

void PrintTo(const LedgerKind& kind, std::ostream* out)
{
    *out << kind.name;
}

const LedgerKind kKinds[] = {
    {"file", [](const std::string& file) { return std::make_shared<FileCutLedger>(file); }, true},
    {"memory", [](const std::string&) { return std::make_shared<test::MemoryCutLedger>(); }, false},
};

class CutLedgerContract : public test::TemporaryDirectoryTest, public ::testing::WithParamInterface<LedgerKind> {
protected:
    void SetUp() override { ledger = GetParam().open(file()); }

    std::string file() const { return path("pending-cuts.jsonl"); }

    // The records as the next run of the program reads them.
    std::vector<PendingCut> afterRelaunch()
    {
        if (GetParam().reopens) {
            ledger = GetParam().open(file());
        }
        return runTask(ledger->pending());
    }

    std::shared_ptr<CutLedger> ledger;
};

TEST_P(CutLedgerContract, StartsEmpty)
{
    EXPECT_TRUE(runTask(ledger->pending()).empty());
    EXPECT_TRUE(afterRelaunch().empty());
}

TEST_P(CutLedgerContract, KeepsEveryFieldExactlyAcrossARelaunch)
{
    PendingCut plain = cut("stl-a1", "0.001");
    PendingCut wide = cut("stl-b2", "123456789012345678901234.000000000123", "1000PEPEUSDT");
    wide.accountId = "acc_2";
    wide.positionIdx = 2;
    wide.side = "Sell";
    wide.lastSentAt = fromEpochMicros(-1);  // microseconds survive, sign too
    wide.journalledUnknown = true;
    PendingCut odd = cut("stl-\"c3\"\\", "7");
    odd.accountId = "счёт \x01 тест";  // escapes and non-ASCII text
    odd.positionIdx = 0;

    runTask(ledger->record(plain));
    runTask(ledger->record(wide));
    runTask(ledger->record(odd));

    const std::vector<PendingCut> expected{plain, wide, odd};
    EXPECT_EQ(runTask(ledger->pending()), expected);
    const std::vector<PendingCut> read = afterRelaunch();
    EXPECT_EQ(read, expected);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].qty.toString(), "123456789012345678901234.000000000123");
    EXPECT_EQ(toEpochMicros(read[0].lastSentAt), 1765741234567891);
}

TEST_P(CutLedgerContract, ARecordUnderAKnownLinkIdReplacesItInPlace)
{
    runTask(ledger->record(cut("stl-a", "1")));
    runTask(ledger->record(cut("stl-b", "2")));
    PendingCut again = cut("stl-a", "3");
    again.journalledUnknown = true;
    again.lastSentAt = fromEpochMicros(1765741299000000);
    runTask(ledger->record(again));

    const std::vector<PendingCut> expected{again, cut("stl-b", "2")};
    EXPECT_EQ(runTask(ledger->pending()), expected);
    EXPECT_EQ(afterRelaunch(), expected);
}

TEST_P(CutLedgerContract, RemoveTakesOnlyItsRecordAndAnUnknownIdChangesNothing)
{
    runTask(ledger->record(cut("stl-a")));
    runTask(ledger->record(cut("stl-b")));
    runTask(ledger->record(cut("stl-c")));
    runTask(ledger->remove("stl-b"));
    runTask(ledger->remove("stl-none"));

    EXPECT_EQ(linkIds(runTask(ledger->pending())), (std::vector<std::string>{"stl-a", "stl-c"}));
    EXPECT_EQ(linkIds(afterRelaunch()), (std::vector<std::string>{"stl-a", "stl-c"}));
    runTask(ledger->remove("stl-a"));
    runTask(ledger->remove("stl-c"));
    EXPECT_TRUE(afterRelaunch().empty());
}

// The runtime does not wait for one change before asking for the next: they
// take effect, and reach the file, in the order they were called.
TEST_P(CutLedgerContract, ChangesNotAwaitedTakeEffectInCallOrder)
{
    QCoro::Task<void> first = ledger->record(cut("stl-a", "1"));
    QCoro::Task<void> second = ledger->record(cut("stl-b", "2"));
    QCoro::Task<void> third = ledger->remove("stl-a");
    QCoro::Task<void> fourth = ledger->record(cut("stl-a", "4"));
    QCoro::Task<void> fifth = ledger->record(cut("stl-b", "5"));
    runTask(std::move(fifth));
    runTask(std::move(fourth));
    runTask(std::move(third));
    runTask(std::move(second));
    runTask(std::move(first));

    const std::vector<PendingCut> expected{cut("stl-b", "5"), cut("stl-a", "4")};
    EXPECT_EQ(runTask(ledger->pending()), expected);
    EXPECT_EQ(afterRelaunch(), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CutLedgerContract, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<LedgerKind>& info) { return std::string(info.param.name); });

// ---- The file ----------------------------------------------------------

class FileCutLedgerTest : public test::TemporaryDirectoryTest {
protected:
    std::string file() const { return path("pending-cuts.jsonl"); }
    std::string line(const PendingCut& c) const { return encodePendingCut(c) + "\n"; }
};

TEST_F(FileCutLedgerTest, WritesOneLineARecordAndLeavesNoTemporaryFile)
{
    FileCutLedger ledger(file());
    runTask(ledger.record(cut("stl-a", "0.5")));
    EXPECT_EQ(readBytes(file()),
              "{\"accountId\":\"acc_1765741234567891\",\"symbol\":\"BTCUSDT\",\"positionIdx\":1,\"side\":\"Buy\","
              "\"qty\":\"0.5\",\"linkId\":\"stl-a\",\"lastSentAt\":1765741234567891,\"journalledUnknown\":false}\n");
    EXPECT_FALSE(exists(file() + ".tmp"));
    runTask(ledger.remove("stl-a"));
    EXPECT_EQ(readBytes(file()), "");
}

// A file damaged by a crash, a full disk or a hand: the records it still
// holds are listed, nothing is lost without a trace.
struct DamagedFile {
    const char* name;
    std::string content;
    std::vector<std::string> listed;
};

TEST_F(FileCutLedgerTest, ADamagedFileListsWhatItCanReadAndKeepsACopy)
{
    const std::string a = encodePendingCut(cut("stl-a"));
    const std::string b = encodePendingCut(cut("stl-b"));
    std::string badQty = b;
    badQty.replace(badQty.find("\"0.5\""), 5, "\"0.5x\"");
    std::string longQty = b;
    longQty.replace(longQty.find("\"0.5\""), 5, "\"1e999999999\"");
    std::string noLinkId = b;
    noLinkId.replace(noLinkId.find("\"stl-b\""), 7, "\"\"");
    std::string textQty = b;
    textQty.replace(textQty.find("\"0.5\""), 5, "0.5");
    const DamagedFile cases[] = {
        {"the last record cut off", a + "\n" + b.substr(0, b.size() / 2), {"stl-a"}},
        {"not JSON at all", std::string("\x00\xff garbage\n", 11), {}},
        {"a quantity that does not parse", a + "\n" + badQty + "\n", {"stl-a"}},
        {"a quantity beyond the bounds", longQty + "\n" + a + "\n", {"stl-a"}},
        {"a quantity as a number", textQty + "\n" + a + "\n", {"stl-a"}},
        {"an empty link id", a + "\n" + noLinkId + "\n", {"stl-a"}},
        {"a field missing", "{\"linkId\":\"stl-b\"}\n" + a + "\n", {"stl-a"}},
        {"nested too deep", std::string(100, '[') + std::string(100, ']') + "\n" + a + "\n", {"stl-a"}},
        {"a line too long", a + "\n{\"pad\":\"" + std::string(FileCutLedger::kMaxLineBytes, 'x') + "\"}\n",
         {"stl-a"}},
        {"an array, not an object", "[1,2]\n" + a + "\n", {"stl-a"}},
    };
    for (const DamagedFile& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        test::removeDirectory(path(""));
        writeBytes(file(), damaged.content);
        LogCapture log;
        {
            FileCutLedger ledger(file());
            EXPECT_EQ(linkIds(runTask(ledger.pending())), damaged.listed);
            EXPECT_EQ(readBytes(ledger.corruptFile()), damaged.content);
        }
        EXPECT_EQ(log.count("CutLedger: "), 1);
        // The next run reads the records that were kept, without a complaint.
        LogCapture next;
        FileCutLedger again(file());
        EXPECT_EQ(linkIds(runTask(again.pending())), damaged.listed);
        EXPECT_EQ(next.count("CutLedger: "), 0);
    }
}

TEST_F(FileCutLedgerTest, AFileBeyondItsBoundListsTheWholeRecordsWithinIt)
{
    std::string content;
    std::vector<std::string> within;
    for (int i = 0; content.size() <= FileCutLedger::kMaxFileBytes; ++i) {
        const std::string l = line(cut("stl-" + std::to_string(i)));
        if (content.size() + l.size() <= FileCutLedger::kMaxFileBytes) {
            within.push_back("stl-" + std::to_string(i));
        }
        content += l;
    }
    writeBytes(file(), content);
    LogCapture log;
    FileCutLedger ledger(file());
    EXPECT_EQ(linkIds(runTask(ledger.pending())), within);
    EXPECT_EQ(readBytes(ledger.corruptFile()).size(), FileCutLedger::kMaxFileBytes);
    EXPECT_EQ(log.count("CutLedger: "), 1);
}

// A crash in the middle of a write leaves the temporary file behind; the
// records read are those of the last complete write.
TEST_F(FileCutLedgerTest, ATemporaryFileLeftByACrashIsNotRead)
{
    writeBytes(file(), line(cut("stl-a")));
    writeBytes(file() + ".tmp", line(cut("stl-a")) + line(cut("stl-b")).substr(0, 20));
    FileCutLedger ledger(file());
    EXPECT_EQ(linkIds(runTask(ledger.pending())), std::vector<std::string>{"stl-a"});
    runTask(ledger.record(cut("stl-c")));
    EXPECT_EQ(readBytes(file()), line(cut("stl-a")) + line(cut("stl-c")));
    EXPECT_FALSE(exists(file() + ".tmp"));
}

// The disk refuses a write: the call still completes, the failure is logged,
// and the record goes to the file with the next change that succeeds.
TEST_F(FileCutLedgerTest, AFailedWriteIsLoggedAndTheRecordGoesOutWithTheNextChange)
{
    FileCutLedger ledger(file());
    runTask(ledger.record(cut("stl-a")));
    test::makeBlockingDirectory(file() + ".tmp");  // the temporary file cannot be opened
    {
        LogCapture log;
        runTask(ledger.record(cut("stl-b")));
        EXPECT_EQ(log.count("CutLedger: не смог сохранить"), 1);
    }
    EXPECT_EQ(linkIds(runTask(ledger.pending())), (std::vector<std::string>{"stl-a", "stl-b"}));
    EXPECT_EQ(linkIds(runTask(FileCutLedger(file()).pending())), std::vector<std::string>{"stl-a"})
        << "the file keeps the last list it stored";

    test::removeDirectory(file() + ".tmp");
    runTask(ledger.record(cut("stl-c")));
    EXPECT_EQ(linkIds(runTask(FileCutLedger(file()).pending())),
              (std::vector<std::string>{"stl-a", "stl-b", "stl-c"}));
}

// A file that cannot be read at all is neither read as empty and
// overwritten, nor lost: it is moved aside before the first write.
TEST_F(FileCutLedgerTest, AnUnreadableFileIsMovedAsideBeforeTheFirstWrite)
{
    test::makeBlockingDirectory(file());
    LogCapture log;
    FileCutLedger ledger(file());
    EXPECT_TRUE(runTask(ledger.pending()).empty());
    EXPECT_EQ(log.count("CutLedger: не смог прочитать"), 1);
    EXPECT_TRUE(exists(file() + "/keep")) << "kept in place until a write";

    runTask(ledger.record(cut("stl-a")));
    EXPECT_TRUE(exists(ledger.corruptFile() + "/keep"));
    EXPECT_EQ(readBytes(file()), line(cut("stl-a")));
}

// Nothing overwrites an unreadable file that could not be moved aside.
TEST_F(FileCutLedgerTest, AnUnreadableFileThatCannotBeMovedAsideIsNotReplaced)
{
    test::makeBlockingDirectory(file());
    test::makeBlockingDirectory(file() + ".corrupt");
    FileCutLedger ledger(file());
    LogCapture log;
    runTask(ledger.record(cut("stl-a")));
    EXPECT_EQ(log.count("CutLedger: не смог сохранить"), 1);
    EXPECT_TRUE(exists(file() + "/keep"));
    EXPECT_EQ(linkIds(runTask(ledger.pending())), std::vector<std::string>{"stl-a"});
}

} // namespace
} // namespace stelmar
