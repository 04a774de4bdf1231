/*
 * Tests SystemAutostartService, which turns start at login on and off. On macOS it writes a launch
 * agent property list and loads it with launchctl; elsewhere it writes a desktop autostart entry.
 * Most tests build the service through a fixture over a temporary directory. In that fixture a
 * fake process runner answers every launchctl call with exit 0 and UID is 501, so the commands run
 * can be compared as plain text. The desktop entry tests read the written file back with a small
 * parser that undoes escapes and Exec quoting, so they check what a desktop would start rather
 * than exact bytes.
 */
#include "platform/autostart.h"

#include "platform/environment.h"
#include "platform/file_helpers.h"
#include "platform/log_capture.h"
#include "support/fake_process_runner.h"
#include "support/run_task.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using test::FakeProcessRunner;
using test::runTask;

// One label names both the launch agent file and the desktop entry file, as agentFile and
// entryFile show.
const QString kLabel = "com.stelmar.app";

// Adds to the temporary directory a fake runner and an environment that is put back when the test
// ends.
class AutostartTest : public test::TemporaryDirectoryTest {
protected:
    void SetUp() override
    {
        // A numeric UID gives the "gui/501" domain seen in the expected launchctl commands;
        // AutostartUid overrides it per case.
        environment.set("UID", "501");
        // Every launchctl call succeeds unless a test answers it again, as the failing-load test
        // does with exit 5.
        runner.answerAny("/bin/launchctl", {0, ""});
    }
    SystemAutostartService service(const QString& exe)
    {
        // Home and configuration folders both lie under the temporary directory, so agent and
        // entry files land there and nowhere else.
        return SystemAutostartService(kLabel, runner.runner(), exe, test::q(path("home")), test::q(path("config")));
    }
    std::string agentFile() { return path("home/Library/LaunchAgents/com.stelmar.app.plist"); }
    std::string entryFile() { return path("config/autostart/com.stelmar.app.desktop"); }

    FakeProcessRunner runner;
    test::Environment environment;
};

#if defined(Q_OS_MACOS)

// Builds the exact bytes expected in the agent file. Arguments are pasted in verbatim, so callers
// pass them already XML-escaped, e.g. "&amp;" for "&".
std::string expectedPlist(const std::vector<std::string>& arguments)
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>Label</key>\n"
        "\t<string>com.stelmar.app</string>\n"
        "\t<key>ProgramArguments</key>\n"
        "\t<array>\n";
    for (const auto& argument : arguments) {
        text += "\t\t<string>" + argument + "</string>\n";
    }
    text +=
        "\t</array>\n"
        "\t<key>RunAtLoad</key>\n"
        "\t<true/>\n"
        "\t<key>KeepAlive</key>\n"
        "\t<false/>\n"
        "\t<key>ProcessType</key>\n"
        "\t<string>Interactive</string>\n"
        "</dict>\n"
        "</plist>\n";
    return text;
}

TEST_F(AutostartTest, EnablingWritesTheAgentAndLoadsIt)
{
    // The bundle name holds "&", "<" and ">" to show they reach the plist escaped. It also shows
    // that an executable inside a .app bundle is started as "/usr/bin/open -a" on the bundle, not
    // run directly.
    auto s = service("/Applications/R&D <x>.app/Contents/MacOS/Stelmar");
    EXPECT_FALSE(runTask(s.isEnabled()));

    EXPECT_TRUE(runTask(s.setEnabled(true)));

    EXPECT_EQ(test::readBytes(agentFile()),
              expectedPlist({"/usr/bin/open", "-a", "/Applications/R&amp;D &lt;x&gt;.app"}));
    // The agent file is written without leaving its temporary ".tmp" file beside it.
    EXPECT_FALSE(test::exists(agentFile() + ".tmp"));
    EXPECT_TRUE(runTask(s.isEnabled()));
    // Loading goes through "bootstrap" with the user's domain and the agent file path, and it is
    // the only command run.
    EXPECT_EQ(runner.commandLines(),
              (std::vector<QString>{"/bin/launchctl bootstrap gui/501 " + test::q(agentFile())}));
}

// An executable outside any bundle is written as the agent's only program argument.
TEST_F(AutostartTest, ASecondEnableWhoseLoadFailsStillAnswersOn)
{
    auto s = service("/opt/stelmar/Stelmar");
    // Exit 5 from launchctl, read as "already loaded", must not turn the answer to off.
    runner.answerAny("/bin/launchctl", {5, ""}); // already loaded
    EXPECT_TRUE(runTask(s.setEnabled(true)));
    EXPECT_TRUE(runTask(s.setEnabled(true)));
    EXPECT_EQ(test::readBytes(agentFile()), expectedPlist({"/opt/stelmar/Stelmar"}));
    // Each of the two enables runs bootstrap once, so exactly two calls are made.
    EXPECT_EQ(runner.calls().size(), 2u);
}

TEST_F(AutostartTest, DisablingUnloadsAndRemovesTheAgent)
{
    auto s = service("/opt/stelmar/Stelmar");
    runTask(s.setEnabled(true));

    // False is the new state, off. Unloading goes by domain and label through "bootout", not by
    // file path.
    EXPECT_FALSE(runTask(s.setEnabled(false)));

    EXPECT_FALSE(test::exists(agentFile()));
    EXPECT_EQ(runner.commandLines().back(), "/bin/launchctl bootout gui/501/com.stelmar.app");

    // Nothing in place: still unloads, still off.
    EXPECT_FALSE(runTask(s.setEnabled(false)));
    EXPECT_EQ(runner.commandLines().back(), "/bin/launchctl bootout gui/501/com.stelmar.app");
}

// One way of finding the user id: the UID variable, the exit code and output of "id -u", and the
// launchctl command expected.
struct UidCase {
    const char* name;
    const char* environment; // nullptr: unset
    int idExit;
    QString idOutput;
    QString expectedCommand; // empty: no load attempted
};

class AutostartUid : public AutostartTest, public ::testing::WithParamInterface<UidCase> {};

// As the cases show, a numeric UID is used as is. Otherwise the output of "id -u" is used,
// trimmed. When neither gives a number, no load is tried, yet enabling still answers on.
TEST_P(AutostartUid, TheUserIdComesFromTheEnvironmentOrFromId)
{
    const auto& c = GetParam();
    // A null environment string unsets UID rather than setting it empty.
    environment.set("UID", c.environment ? std::optional<std::string>(c.environment) : std::nullopt);
    runner.answer("/usr/bin/id", {"-u"}, {c.idExit, c.idOutput});
    auto s = service("/opt/stelmar/Stelmar");

    EXPECT_TRUE(runTask(s.setEnabled(true)));

    // Keeps only launchctl commands, dropping the "id -u" call that some cases make.
    std::vector<QString> launches;
    for (const auto& line : runner.commandLines()) {
        if (line.startsWith("/bin/launchctl")) {
            launches.push_back(line);
        }
    }
    if (c.expectedCommand.isEmpty()) {
        EXPECT_TRUE(launches.empty());
    } else {
        EXPECT_EQ(launches, std::vector<QString>{c.expectedCommand + " " + test::q(agentFile())});
    }
}

// Traces: "NotANumber" ignores "abc" and trims " 1000\n" to gui/1000. "IdFails" has exit 1, so its
// output is not used. "IdGarbage" gets "uid=1000", which is not a number, so nothing loads.
INSTANTIATE_TEST_SUITE_P(
    Uids, AutostartUid,
    ::testing::Values(UidCase{"FromEnvironment", "777", 0, "1000\n", "/bin/launchctl bootstrap gui/777"},
                      UidCase{"NotANumber", "abc", 0, " 1000\n", "/bin/launchctl bootstrap gui/1000"},
                      UidCase{"Unset", nullptr, 0, "1000\n", "/bin/launchctl bootstrap gui/1000"},
                      UidCase{"IdFails", "abc", 1, "1000\n", ""},
                      UidCase{"IdGarbage", nullptr, 0, "uid=1000\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

#else

// The desktop entry read back as a desktop reads it: the keys of its one
// group with string escapes undone, and the Exec line split into arguments
// with quoting undone and "%%" read as "%".
struct DesktopEntry {
    // Every key=value line of the file, escapes undone; a key seen twice keeps its last value.
    std::map<std::string, std::string> keys;
    // The Exec value split into arguments, quoting undone and "%%" read as "%".
    std::vector<std::string> exec;
};

// A backslash before n, t, r or s gives newline, tab, carriage return or space; before any other
// character it gives that character. A lone trailing backslash is kept. Example: "a\sb\\c" becomes
// "a b\c".
std::string unescapeString(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
    }
    return out;
}

// Splits on spaces outside double quotes. Inside quotes a backslash takes the next character
// literally. Example: "\"/tmp/f u\" x" gives {"/tmp/f u", "x"}. An empty pair of quotes still
// yields an empty argument, because the opening quote sets inArgument.
std::vector<std::string> splitExec(const std::string& line)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size()) {
                current += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    EXPECT_FALSE(quoted) << "an unclosed quote in " << line;
    if (inArgument) {
        arguments.push_back(current);
    }
    for (std::string& argument : arguments) {
        std::string expanded;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            // A "%" not followed by another "%" is a field code, which a desktop would expand; it
            // fails the test.
            EXPECT_FALSE(argument[i] == '%' && (i + 1 == argument.size() || argument[i + 1] != '%'))
                << "a field code in " << argument;
            expanded += argument[i];
            // Skipping the second "%" turns "%%" into one "%" and stops it being read again as the
            // start of a pair.
            if (argument[i] == '%') {
                ++i;
            }
        }
        argument = expanded;
    }
    return arguments;
}

// The first line must be the "[Desktop Entry]" header and every later line must hold "=". Group
// headers are not recognised, so any later header line fails the check.
DesktopEntry readDesktopEntry(const std::string& text)
{
    DesktopEntry entry;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "[Desktop Entry]");
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << line;
        if (equals == std::string::npos) {
            continue;
        }
        entry.keys[line.substr(0, equals)] = unescapeString(line.substr(equals + 1));
    }
    // operator[] inserts an empty Exec when there is none, which splits into no arguments.
    entry.exec = splitExec(entry.keys["Exec"]);
    return entry;
}

TEST_F(AutostartTest, EnablingWritesTheDesktopAutostartEntryAndDisablingRemovesIt)
{
    // Each path needs something escaped or quoted: spaces, a quote, backtick, dollar sign and
    // backslash, or a tab.
    const std::vector<std::string> executables = {
        "/opt/stelmar/Stelmar",
        "/home/ann/My Apps/Stelmar 100/Stelmar",
        "/tmp/quote\"back`dollar$slash\\/Stel;mar",
        "/tmp/f u/tab\there/Stelmar",
    };
    for (const std::string& exe : executables) {
        auto s = service(test::q(exe));
        EXPECT_FALSE(runTask(s.isEnabled())) << exe;

        EXPECT_TRUE(runTask(s.setEnabled(true))) << exe;

        EXPECT_EQ(s.loginItemFile(), test::q(entryFile()));
        ASSERT_TRUE(test::exists(entryFile())) << exe;
        EXPECT_FALSE(test::exists(entryFile() + ".tmp"));
        const DesktopEntry entry = readDesktopEntry(test::readBytes(entryFile()));
        EXPECT_EQ(entry.keys.at("Type"), "Application");
        EXPECT_EQ(entry.keys.at("Name"), "Stelmar");
        // The whole path must come back as a single argument, so no character split it or was
        // expanded.
        EXPECT_EQ(entry.exec, std::vector<std::string>{exe});
        EXPECT_TRUE(runTask(s.isEnabled()));

        // Disabling answers false and removes the file, after which the service reads as off.
        EXPECT_FALSE(runTask(s.setEnabled(false))) << exe;
        EXPECT_FALSE(test::exists(entryFile()));
        EXPECT_FALSE(runTask(s.isEnabled()));
    }
    // Nothing in place: still off. No launch agent, no program run.
    EXPECT_FALSE(runTask(service("/opt/stelmar/Stelmar").setEnabled(false)));
    EXPECT_FALSE(test::exists(agentFile()));
    // Outside macOS no command is run at all, neither to enable nor to disable.
    EXPECT_TRUE(runner.calls().empty());
}

// Only the Exec of the "[Desktop Entry]" group counts, and its first argument must equal this
// executable exactly. Trailing arguments are allowed, but a longer path, a field code or an open
// quote reads as off.
TEST_F(AutostartTest, OnlyAnEntryThatStartsThisExecutableCountsAsOn)
{
    struct Case {
        const char* name;
        const char* entry;
        bool on;
    };
    const Case cases[] = {
        {"this program", "[Desktop Entry]\nType=Application\nExec=/opt/stelmar/Stelmar\n", true},
        {"this program quoted, with an argument", "[Desktop Entry]\nExec=\"/opt/stelmar/Stelmar\" --hidden\n", true},
        {"another copy", "[Desktop Entry]\nType=Application\nName=Old\nExec=/old/path/Stelmar\n", false},
        {"a longer path", "[Desktop Entry]\nExec=/opt/stelmar/Stelmar2\n", false},
        {"no Exec line", "[Desktop Entry]\nType=Application\n", false},
        {"Exec of another group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/opt/stelmar/Stelmar\n", false},
        {"a field code", "[Desktop Entry]\nExec=/opt/stelmar/Stel%uar\n", false},
        {"an open quote", "[Desktop Entry]\nExec=\"/opt/stelmar/Stelmar\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(entryFile(), c.entry);
        EXPECT_EQ(runTask(service("/opt/stelmar/Stelmar").isEnabled()), c.on);
    }
}

// Enabling overwrites an entry that starts another copy, since both use the same label and file.
TEST_F(AutostartTest, TurningOnReplacesTheEntryOfAnotherCopy)
{
    test::writeBytes(entryFile(), "[Desktop Entry]\nType=Application\nName=Old\nExec=/old/path/Stelmar\n");
    auto s = service("/opt/stelmar/Stelmar");
    EXPECT_FALSE(runTask(s.isEnabled()));
    EXPECT_TRUE(runTask(s.setEnabled(true)));
    EXPECT_EQ(readDesktopEntry(test::readBytes(entryFile())).exec, std::vector<std::string>{"/opt/stelmar/Stelmar"});
    EXPECT_TRUE(runTask(s.isEnabled()));
    EXPECT_TRUE(runTask(s.setEnabled(true)));
    // The other copy now reads as off.
    EXPECT_FALSE(runTask(service("/old/path/Stelmar").isEnabled()));
}

// A "%" in the path writes no entry, not even a temporary one, answers off and logs one failure
// line.
TEST_F(AutostartTest, APathHoldingAPercentSignWritesNoEntryAndAnswersOff)
{
    for (const std::string exe : {"/home/ann/My Apps/Stelmar 100%/Stelmar", "/tmp/%f %u/Stelmar"}) {
        SCOPED_TRACE(exe);
        auto s = service(test::q(exe));
        test::LogCapture log;
        EXPECT_FALSE(runTask(s.setEnabled(true)));
        EXPECT_FALSE(test::exists(entryFile()));
        EXPECT_FALSE(test::exists(entryFile() + ".tmp"));
        EXPECT_FALSE(runTask(s.isEnabled()));
        EXPECT_EQ(log.count("Autostart: setEnabled(true) не удался: "), 1);
    }
}

// Without a configuration folder argument, the entry goes under ".config" in the home folder.
TEST_F(AutostartTest, TheConfigurationFolderDefaultsToDotConfigInTheHome)
{
    SystemAutostartService s(kLabel, runner.runner(), "/opt/stelmar/Stelmar", test::q(path("home")));
    EXPECT_EQ(s.loginItemFile(), test::q(path("home/.config/autostart/com.stelmar.app.desktop")));
}

#endif

// On both platforms, a plain file takes the place of the parent of the login item's folder, so
// that folder cannot be created. Enabling answers off, logs once and runs no command.
TEST_F(AutostartTest, AFolderThatCannotBeCreatedAnswersOffWithALogLine)
{
    auto s = service("/opt/stelmar/Stelmar");
    // A file where the folder of the login item should be.
    test::writeBytes(QFileInfo(QFileInfo(s.loginItemFile()).path()).path().toStdString(), "not a folder");
    test::LogCapture log;

    EXPECT_FALSE(runTask(s.setEnabled(true)));
    EXPECT_EQ(log.count("Autostart: setEnabled(true) не удался: "), 1);
    EXPECT_TRUE(runner.calls().empty());
}

// A directory stands where the login item file should be, so removing it fails and disabling logs
// one failure line.
TEST_F(AutostartTest, ALoginItemThatCannotBeRemovedAnswersOffWithALogLine)
{
    auto s = service("/opt/stelmar/Stelmar");
    test::makeBlockingDirectory(s.loginItemFile().toStdString());
    test::LogCapture log;

    EXPECT_FALSE(runTask(s.setEnabled(false)));
    EXPECT_EQ(log.count("Autostart: setEnabled(false) не удался: "), 1);
}

} // namespace
} // namespace stelmar
