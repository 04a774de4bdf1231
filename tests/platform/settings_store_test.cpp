/*
 * Exercises FileSettingsStore, which keeps string settings in memory and persists them as a JSON
 * document, along with encodeSettingsDocument and InMemorySettingsStore. Each fixture store sits
 * on settings.json in a temporary directory and is loaded with reload before use; setString
 * changes memory at once and returns a task for the write, which goes to a ".tmp" file that is
 * then renamed over the real one. The tests check the written layout, that writes issued without
 * waiting land in order, how failed writes and renames are logged while memory keeps the new
 * value, and how blank, malformed or unreadable files are read, kept or moved to corruptFile().
 */
#include "platform/app_identity.h"
#include "platform/host_paths.h"
#include "platform/settings_store_impl.h"

#include "file_helpers.h"
#include "log_capture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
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

// Fixture whose files all live in the temporary directory that TemporaryDirectoryTest provides.
class FileSettingsStoreTest : public test::TemporaryDirectoryTest {
protected:
    std::string settingsPath() const { return path("settings.json"); }

    // Builds a store on settings.json and runs reload to completion, so the store reflects what
    // the file held at the moment of the call.
    std::unique_ptr<FileSettingsStore> load()
    {
        auto store = std::make_unique<FileSettingsStore>(settingsPath());
        runTask(store->reload());
        return store;
    }

    // Pairs each key with getString's answer in the keys' order, so a mismatch shows which key
    // differs; std::nullopt marks an absent key.
    static std::vector<std::pair<std::string, std::optional<std::string>>> read(
        const FileSettingsStore& store, const std::vector<std::string>& keys)
    {
        std::vector<std::pair<std::string, std::optional<std::string>>> values;
        for (const auto& key : keys) {
            values.emplace_back(key, store.getString(key));
        }
        return values;
    }
};

TEST_F(FileSettingsStoreTest, WritesTheDocumentLayoutInFirstSetOrder)
{
    auto store = load();
    runTask(store->setString("window.x", "10"));
    // The value holds quotes, a backslash, a newline, a tab and Cyrillic text, to show which
    // characters get escaped in the file and which are written as they are.
    runTask(store->setString("accounts", "[{\"id\":\"a\\b\"}]\n\tконец"));
    runTask(store->setString("window.x", "20"));  // keeps its place

    // Two-space indentation and no trailing newline; the second set of window.x only changes its
    // value, so it stays first. Cyrillic is written raw, while quotes, backslash, newline and tab
    // are escaped.
    EXPECT_EQ(readBytes(settingsPath()),
              "{\n"
              "  \"window.x\": \"20\",\n"
              "  \"accounts\": \"[{\\\"id\\\":\\\"a\\\\b\\\"}]\\n\\tконец\"\n"
              "}");
    // A successful write leaves no temporary file behind.
    EXPECT_FALSE(exists(settingsPath() + ".tmp"));

    auto reopened = load();
    EXPECT_EQ(reopened->getString("window.x"), "20");
    EXPECT_EQ(reopened->getString("accounts"), "[{\"id\":\"a\\b\"}]\n\tконец");
    runTask(reopened->setString("settings", "{}"));
    // Offset 4 is just past "{\n  ", so window.x is still the first member after a reload, and the
    // new key is appended after the loaded ones.
    EXPECT_EQ(readBytes(settingsPath()).find("\"window.x\""), 4u) << "file order survives a reload";
}

TEST(SettingsDocument, EmptyMapIsTwoBraces)
{
    EXPECT_EQ(encodeSettingsDocument({}), "{}");
}

TEST_F(FileSettingsStoreTest, UnchangedValueMakesNoWrite)
{
    auto store = load();
    runTask(store->setString("a", "1"));
    // Edited by hand behind the store's back: a write would overwrite it.
    writeBytes(settingsPath(), "{\"a\": \"hand edit\"}");

    // Setting the value a key already holds returns a ready task and writes nothing, which the
    // surviving hand edit proves; a real change then rewrites the whole file from memory.
    auto unchanged = store->setString("a", "1");
    EXPECT_TRUE(unchanged.isReady());
    runTask(std::move(unchanged));
    EXPECT_EQ(readBytes(settingsPath()), "{\"a\": \"hand edit\"}");

    runTask(store->setString("a", "2"));
    EXPECT_EQ(readBytes(settingsPath()), "{\n  \"a\": \"2\"\n}");
}

TEST_F(FileSettingsStoreTest, CallsWithoutWaitingAreAllWrittenInOrder)
{
    auto store = load();
    // None of these is awaited before the next call, and they are run out of order below; the file
    // must still show a=3 from the third call, with a keeping its first-set place.
    auto first = store->setString("a", "1");
    EXPECT_EQ(store->getString("a"), "1") << "reads see a change before its write finishes";
    auto second = store->setString("b", "2");
    auto third = store->setString("a", "3");
    runTask(std::move(third));
    runTask(std::move(first));
    runTask(std::move(second));

    EXPECT_EQ(readBytes(settingsPath()), "{\n  \"a\": \"3\",\n  \"b\": \"2\"\n}");
}

TEST_F(FileSettingsStoreTest, FailedWriteKeepsMemoryAndTheLastGoodFile)
{
    auto store = load();
    runTask(store->setString("a", "1"));
    const std::string good = readBytes(settingsPath());

    test::makeBlockingDirectory(settingsPath() + ".tmp");  // the temporary file cannot be opened
    {
        LogCapture log;
        runTask(store->setString("a", "2"));
        // The failure is logged once, naming the settings path.
        EXPECT_EQ(log.count("SettingsStore: не смог сохранить " + settingsPath() + ": "), 1);
    }
    // Memory keeps the new value while the file on disk stays at the last good write.
    EXPECT_EQ(store->getString("a"), "2");
    EXPECT_EQ(readBytes(settingsPath()), good);

    test::removeDirectory(settingsPath() + ".tmp");
    // The next successful write carries the value the failed one lost, because the file is rebuilt
    // from memory.
    runTask(store->setString("b", "3"));
    EXPECT_EQ(readBytes(settingsPath()), "{\n  \"a\": \"2\",\n  \"b\": \"3\"\n}") << "the next write stores everything";
}

TEST_F(FileSettingsStoreTest, FailedRenameLeavesNoTemporaryFile)
{
    auto store = load();
    // With settings.json itself a directory the rename fails; the store must still leave no
    // temporary file and keep the value in memory.
    test::makeBlockingDirectory(settingsPath());  // nothing can be renamed over it
    LogCapture log;
    runTask(store->setString("a", "1"));
    EXPECT_EQ(log.count("SettingsStore: не смог сохранить "), 1);
    EXPECT_FALSE(exists(settingsPath() + ".tmp"));
    EXPECT_EQ(store->getString("a"), "1");
}

// Deleting the settings' parent directory between writes does not stop the next write: the
// directory is made again and the file gets both keys.
TEST_F(FileSettingsStoreTest, RecreatesADeletedDirectory)
{
    const std::string nested = path("support/settings.json");
    FileSettingsStore store(nested);
    runTask(store.reload());
    runTask(store.setString("a", "1"));
    test::removeDirectory(path("support"));

    runTask(store.setString("b", "2"));
    EXPECT_EQ(readBytes(nested), "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}");
}

// One input for the parameterised load test: the file content, keys with the values expected after
// loading, the expected log prefix, and whether the file ends up moved to corruptFile().
struct LoadCase {
    const char* name;
    std::string content;
    std::vector<std::pair<std::string, std::optional<std::string>>> expected;
    const char* logPrefix;  // empty: no line
    bool quarantined;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsLoad : public FileSettingsStoreTest, public ::testing::WithParamInterface<LoadCase> {};

// A settings document whose member "b" holds `levels` nested arrays.
std::string nestedDocument(int levels)
{
    // For example levels 2 gives {"a": "1", "b": [[]]}; the count of brackets sets the nesting
    // depth the parser must handle.
    return R"({"a": "1", "b": )" + std::string(static_cast<std::size_t>(levels), '[')
           + std::string(static_cast<std::size_t>(levels), ']') + "}";
}

// Writes the content, loads it, then checks the values read, the log and where the file ended up;
// every case must load without throwing.
TEST_P(SettingsLoad, FallsBackWithoutCrashing)
{
    const auto& c = GetParam();
    writeBytes(settingsPath(), c.content);
    LogCapture log;
    auto store = load();

    std::vector<std::string> keys;
    for (const auto& [key, value] : c.expected) {
        keys.push_back(key);
    }
    EXPECT_EQ(read(*store, keys), c.expected);
    // An empty prefix means no log line at all; otherwise there is exactly one line, and it
    // contains the prefix followed by the settings path.
    if (std::string(c.logPrefix).empty()) {
        EXPECT_TRUE(log.lines().empty());
    } else {
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count(std::string(c.logPrefix) + settingsPath()), 1) << log.lines().front();
    }
    // A quarantined file is gone from its place and its bytes sit unchanged in corruptFile();
    // otherwise the file is untouched and no corrupt copy exists.
    if (c.quarantined) {
        EXPECT_FALSE(exists(settingsPath()));
        EXPECT_EQ(readBytes(store->corruptFile()), c.content);
    } else {
        EXPECT_EQ(readBytes(settingsPath()), c.content);
        EXPECT_FALSE(exists(store->corruptFile()));
    }
}

// Numbers and booleans come back as their JSON text, so 2.0 stays "2.0" and 18446744073709551615
// survives whole; null, arrays and nested objects read as absent, and a nested object's members
// are not lifted to the top. A later duplicate key wins, a leading byte-order mark is skipped, and
// a blank file loads empty with no log. A top-level array or string, a lone brace, non-JSON,
// trailing text and 64 nested arrays are logged and quarantined, while 63 levels still load.
// Invalid UTF-8 is logged but left in place.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SettingsLoad,
    ::testing::Values(
        LoadCase{"ScalarMembers",
                 R"({"a": 5, "b": true, "c": null, "d": [1], "e": "x", "f": 1.5, "g": 2.0, "h": {"i": "j"}, )"
                 R"("k": -7, "l": false, "m": 18446744073709551615})",
                 {{"a", "5"}, {"b", "true"}, {"c", std::nullopt}, {"d", std::nullopt}, {"e", "x"},
                  {"f", "1.5"}, {"g", "2.0"}, {"h", std::nullopt}, {"i", std::nullopt}, {"k", "-7"},
                  {"l", "false"}, {"m", "18446744073709551615"}},
                 "",
                 false},
        LoadCase{"LaterDuplicateWins", R"({"a": "1", "b": "2", "a": "3"})", {{"a", "3"}, {"b", "2"}}, "", false},
        LoadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"a\": \"1\"}", {{"a", "1"}}, "", false},
        LoadCase{"Blank", "  \n\t \r\n", {{"a", std::nullopt}}, "", false},
        LoadCase{"Array", "[1, 2]", {{"a", std::nullopt}}, "SettingsStore: ожидался JSON-объект в ", true},
        LoadCase{"Text", "\"text\"", {{"a", std::nullopt}}, "SettingsStore: ожидался JSON-объект в ", true},
        LoadCase{"LoneBrace", "{", {{"a", std::nullopt}}, "SettingsStore: битый JSON в ", true},
        LoadCase{"NotJson", "a = 1", {{"a", std::nullopt}}, "SettingsStore: битый JSON в ", true},
        LoadCase{"TrailingGarbage", R"({"a": "1"} x)", {{"a", std::nullopt}}, "SettingsStore: битый JSON в ", true},
        LoadCase{"NestedToTheBound", nestedDocument(63), {{"a", "1"}, {"b", std::nullopt}}, "", false},
        LoadCase{"NestedTooDeep", nestedDocument(64), {{"a", std::nullopt}}, "SettingsStore: битый JSON в ", true},
        LoadCase{"NotUtf8", "{\"a\": \"\xFF\xFE\"}", {{"a", std::nullopt}}, "SettingsStore: не смог прочитать ",
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// The leftover .corrupt file is overwritten by the new quarantine, and afterwards the next write
// creates a fresh settings.json.
TEST_F(FileSettingsStoreTest, QuarantinedFileIsReplacedByAFreshOne)
{
    writeBytes(settingsPath() + ".corrupt", "older");
    writeBytes(settingsPath(), "[]");
    auto store = load();
    EXPECT_EQ(readBytes(store->corruptFile()), "[]") << "each quarantine replaces the previous one";

    runTask(store->setString("a", "1"));
    EXPECT_EQ(readBytes(settingsPath()), "{\n  \"a\": \"1\"\n}");
}

// A blank file is not treated as corrupt: nothing is moved aside, and the first write simply
// replaces it.
TEST_F(FileSettingsStoreTest, BlankFileIsOverwrittenByTheNextWrite)
{
    writeBytes(settingsPath(), " \n ");
    auto store = load();
    runTask(store->setString("a", "1"));
    EXPECT_EQ(readBytes(settingsPath()), "{\n  \"a\": \"1\"\n}");
    EXPECT_FALSE(exists(store->corruptFile()));
}

// The content carries invalid UTF-8, so it loads as unreadable but stays in place until a write
// would overwrite it.
TEST_F(FileSettingsStoreTest, UnreadableFileIsMovedAsideBeforeTheFirstWrite)
{
    const std::string unreadable = "{\"accounts\": \"[\xC3\x28]\"}";
    writeBytes(settingsPath(), unreadable);
    auto store = load();
    EXPECT_EQ(readBytes(settingsPath()), unreadable) << "kept in place while nothing is written";

    // The first write moves the unreadable file to corruptFile() before writing the new document.
    runTask(store->setString("a", "1"));
    EXPECT_EQ(readBytes(store->corruptFile()), unreadable);
    EXPECT_EQ(readBytes(settingsPath()), "{\n  \"a\": \"1\"\n}");

    // Overwriting the moved copy shows that later writes do not move anything aside again.
    writeBytes(store->corruptFile(), "moved once");
    runTask(store->setString("a", "2"));
    EXPECT_EQ(readBytes(store->corruptFile()), "moved once") << "only the unreadable file is moved aside";
}

// When moving the unreadable file aside fails, the write is abandoned rather than overwrite that
// file; both failures are logged, memory keeps the value, and the next write tries the move again.
TEST_F(FileSettingsStoreTest, UnreadableFileThatCannotBeMovedAsideIsNeverOverwritten)
{
    const std::string unreadable = "{\"accounts\": \"[\xC3\x28]\"}";
    writeBytes(settingsPath(), unreadable);
    auto store = load();
    test::makeBlockingDirectory(store->corruptFile());  // the rename aside fails
    {
        LogCapture log;
        runTask(store->setString("a", "1"));
        EXPECT_EQ(log.count("SettingsStore: не смог отвести битый файл: "), 1);
        EXPECT_EQ(log.count("SettingsStore: не смог сохранить " + settingsPath() + ": "), 1);
    }
    EXPECT_EQ(readBytes(settingsPath()), unreadable);
    EXPECT_FALSE(exists(settingsPath() + ".tmp"));
    EXPECT_EQ(store->getString("a"), "1");

    test::removeDirectory(store->corruptFile());
    // Once the move works, both the move and the write happen, and the file gets every key held in
    // memory.
    runTask(store->setString("b", "2"));
    EXPECT_EQ(readBytes(store->corruptFile()), unreadable) << "moved aside once that works";
    EXPECT_EQ(readBytes(settingsPath()), "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}");
}

// A write goes to "<file>.tmp" and is renamed over the file. Whatever moment a
// crash hits, the next start reads either the old or the new settings.
TEST_F(FileSettingsStoreTest, CrashAtAnyMomentLeavesTheOldOrTheNewSettings)
{
    auto store = load();
    runTask(store->setString("accounts", "[\"old\"]"));
    const std::string oldFile = readBytes(settingsPath());

    OrderedSettings next;
    next.put("accounts", "[\"new\"]");
    next.put("settings", "{\"locale\":\"ru\"}");
    const std::string newFile = encodeSettingsDocument(next);

    // Crash while the temporary file is being written: any prefix of it is left.
    for (std::size_t cut = 0; cut <= newFile.size(); ++cut) {
        // Simulates a crash mid-write by leaving a prefix of the new document, from zero bytes to
        // the whole of it, in settings.json.tmp while settings.json keeps the old document.
        writeBytes(settingsPath() + ".tmp", newFile.substr(0, cut));
        LogCapture log;
        auto restarted = load();
        ASSERT_EQ(restarted->getString("accounts"), "[\"old\"]") << "cut at " << cut;
        ASSERT_EQ(restarted->getString("settings"), std::nullopt);
        // The stale temporary file is ignored on load: nothing is logged and the real file is
        // unchanged.
        ASSERT_TRUE(log.lines().empty());
        ASSERT_EQ(readBytes(settingsPath()), oldFile);
    }

    // The stale temporary file does not disturb the next write.
    auto restarted = load();
    // Writing the same values yields exactly the bytes encodeSettingsDocument built, and the stale
    // .tmp is replaced and then renamed away.
    runTask(restarted->setString("accounts", "[\"new\"]"));
    runTask(restarted->setString("settings", "{\"locale\":\"ru\"}"));
    EXPECT_EQ(readBytes(settingsPath()), newFile);
    EXPECT_FALSE(exists(settingsPath() + ".tmp"));
    EXPECT_EQ(load()->getString("settings"), "{\"locale\":\"ru\"}");
}

// A file cut short at any byte is quarantined, and the next write produces a readable file again.
TEST_F(FileSettingsStoreTest, TruncatedFileIsPutAsideAndAFreshOneWritten)
{
    OrderedSettings values;
    values.put("accounts", "[{\"id\":\"acc_1\"}]");
    values.put("window.x", "10");
    const std::string whole = encodeSettingsDocument(values);

    // Every proper prefix counts as broken JSON; cut 0 is skipped because an empty file is blank
    // rather than corrupt, and the full length is valid.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        const std::string truncated = whole.substr(0, cut);
        writeBytes(settingsPath(), truncated);
        LogCapture log;
        auto store = load();
        ASSERT_EQ(store->getString("accounts"), std::nullopt) << "cut at " << cut;
        ASSERT_EQ(log.count("SettingsStore: битый JSON в " + settingsPath()), 1) << "cut at " << cut;
        ASSERT_EQ(readBytes(store->corruptFile()), truncated);

        // The write must succeed even though the file was just moved aside, and a fresh load reads
        // the value back.
        runTask(store->setString("window.x", "20"));
        ASSERT_EQ(load()->getString("window.x"), "20");
    }
}

// The in-memory store answers from its initial contents, and setString changes the value at once
// with a task that is already ready.
TEST(InMemorySettingsStore, AnswersWhatWasSet)
{
    OrderedSettings initial;
    initial.put("a", "1");
    InMemorySettingsStore store(initial);
    EXPECT_EQ(store.getString("a"), "1");
    EXPECT_EQ(store.getString("b"), std::nullopt);
    auto write = store.setString("b", "2");
    EXPECT_TRUE(write.isReady());
    EXPECT_EQ(store.getString("b"), "2");
    runTask(std::move(write));
}

} // namespace
} // namespace stelmar
