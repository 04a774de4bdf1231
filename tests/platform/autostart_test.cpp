#include "platform/autostart.h"

#include "platform/environment.h"
#include "platform/file_helpers.h"
#include "platform/log_capture.h"
#include "support/fake_process_runner.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace stelmar {
namespace {

using test::FakeProcessRunner;
using test::runTask;

const QString kLabel = "com.stelmar.app";

class AutostartTest : public test::TemporaryDirectoryTest {
protected:
    void SetUp() override
    {
        environment.set("UID", "501");
        runner.answerAny("/bin/launchctl", {0, ""});
    }
    SystemAutostartService service(const QString& exe)
    {
        return SystemAutostartService(kLabel, runner.runner(), exe, test::q(path("home")));
    }
    std::string agentFile() { return path("home/Library/LaunchAgents/com.stelmar.app.plist"); }

    FakeProcessRunner runner;
    test::Environment environment;
};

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
    auto s = service("/Applications/R&D <x>.app/Contents/MacOS/Stelmar");
    EXPECT_FALSE(runTask(s.isEnabled()));

    EXPECT_TRUE(runTask(s.setEnabled(true)));

    EXPECT_EQ(test::readBytes(agentFile()),
              expectedPlist({"/usr/bin/open", "-a", "/Applications/R&amp;D &lt;x&gt;.app"}));
    EXPECT_FALSE(test::exists(agentFile() + ".tmp"));
    EXPECT_TRUE(runTask(s.isEnabled()));
    EXPECT_EQ(runner.commandLines(),
              (std::vector<QString>{"/bin/launchctl bootstrap gui/501 " + test::q(agentFile())}));
}

TEST_F(AutostartTest, ASecondEnableWhoseLoadFailsStillAnswersOn)
{
    auto s = service("/opt/stelmar/Stelmar");
    runner.answerAny("/bin/launchctl", {5, ""}); // already loaded
    EXPECT_TRUE(runTask(s.setEnabled(true)));
    EXPECT_TRUE(runTask(s.setEnabled(true)));
    EXPECT_EQ(test::readBytes(agentFile()), expectedPlist({"/opt/stelmar/Stelmar"}));
    EXPECT_EQ(runner.calls().size(), 2u);
}

TEST_F(AutostartTest, DisablingUnloadsAndRemovesTheAgent)
{
    auto s = service("/opt/stelmar/Stelmar");
    runTask(s.setEnabled(true));

    EXPECT_FALSE(runTask(s.setEnabled(false)));

    EXPECT_FALSE(test::exists(agentFile()));
    EXPECT_EQ(runner.commandLines().back(), "/bin/launchctl bootout gui/501/com.stelmar.app");

    // Nothing in place: still unloads, still off.
    EXPECT_FALSE(runTask(s.setEnabled(false)));
    EXPECT_EQ(runner.commandLines().back(), "/bin/launchctl bootout gui/501/com.stelmar.app");
}

struct UidCase {
    const char* name;
    const char* environment; // nullptr: unset
    int idExit;
    QString idOutput;
    QString expectedCommand; // empty: no load attempted
};

class AutostartUid : public AutostartTest, public ::testing::WithParamInterface<UidCase> {};

TEST_P(AutostartUid, TheUserIdComesFromTheEnvironmentOrFromId)
{
    const auto& c = GetParam();
    environment.set("UID", c.environment ? std::optional<std::string>(c.environment) : std::nullopt);
    runner.answer("/usr/bin/id", {"-u"}, {c.idExit, c.idOutput});
    auto s = service("/opt/stelmar/Stelmar");

    EXPECT_TRUE(runTask(s.setEnabled(true)));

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

INSTANTIATE_TEST_SUITE_P(
    Uids, AutostartUid,
    ::testing::Values(UidCase{"FromEnvironment", "777", 0, "1000\n", "/bin/launchctl bootstrap gui/777"},
                      UidCase{"NotANumber", "abc", 0, " 1000\n", "/bin/launchctl bootstrap gui/1000"},
                      UidCase{"Unset", nullptr, 0, "1000\n", "/bin/launchctl bootstrap gui/1000"},
                      UidCase{"IdFails", "abc", 1, "1000\n", ""},
                      UidCase{"IdGarbage", nullptr, 0, "uid=1000\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutostartTest, AFolderThatCannotBeCreatedAnswersOffWithALogLine)
{
    test::writeBytes(path("home/Library"), "a file where the folder should be");
    auto s = service("/opt/stelmar/Stelmar");
    test::LogCapture log;

    EXPECT_FALSE(runTask(s.setEnabled(true)));
    EXPECT_EQ(log.count("Autostart: setEnabled(true) не удался: "), 1);
    EXPECT_TRUE(runner.calls().empty());
}

TEST_F(AutostartTest, AnAgentFileThatCannotBeRemovedAnswersOffWithALogLine)
{
    test::makeBlockingDirectory(agentFile());
    auto s = service("/opt/stelmar/Stelmar");
    test::LogCapture log;

    EXPECT_FALSE(runTask(s.setEnabled(false)));
    EXPECT_EQ(log.count("Autostart: setEnabled(false) не удался: "), 1);
}

} // namespace
} // namespace stelmar
