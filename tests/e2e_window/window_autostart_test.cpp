// Start at login through the whole program's window: the settings switch
// writes and removes the desktop's autostart entry, and after a restart the
// switch shows what is on disk.

#include "program_harness.h"
#include "window_helpers.h"

#include "platform/app_identity.h"
#include "platform/autostart.h"
#include "ui/screens/workspace.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace stelmar {
namespace {

using namespace test;

class WindowStartAtLogin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(directory.isValid()); }

    void start()
    {
        // Every start builds a new ProgramRun over the same temporary directory, so a restart
        // reads the settings and the autostart entry the previous run left on disk.
        ProgramRun::Setup setup{directory.path().toStdString(), &vault, nullptr, nullptr};
        setup.autostart = std::make_shared<SystemAutostartService>(
            QString::fromLatin1(kAppIdentifier), defaultProcessRunner, executable, directory.path() + "/home",
            directory.path() + "/config");
        program = std::make_unique<ProgramRun>(setup);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->window()));
        auto* workspace = program->window().findChild<ui::Workspace*>();
        ASSERT_NE(workspace, nullptr);
        workspace->toggleSection(ui::WorkspaceSection::settings);
        // Reset before polling, so a pointer into a window destroyed by program.reset() is never
        // kept.
        toggle = nullptr;
        ASSERT_TRUE(waitFor([&] {
            toggle = visibleChild<QAbstractButton>(&program->window(), QStringLiteral("autostartSwitch"));
            return toggle != nullptr;
        }));
    }

    bool entryExists() const { return QFileInfo::exists(entry); }

    QString entryText() const
    {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir directory;
    TestVault vault;
    const QString executable = QStringLiteral("/opt/Stelmar $1/Stelmar");
    // The service gets directory/config as its configuration root, so the entry lands at
    // config/autostart/<identifier>.desktop inside the test's own tree.
    const QString entry = directory.path() + "/config/autostart/" + QString::fromLatin1(kAppIdentifier) + ".desktop";
    std::unique_ptr<ProgramRun> program;
    QAbstractButton* toggle = nullptr;
};

TEST_F(WindowStartAtLogin, TheSwitchWritesTheAutostartEntryAndShowsItAfterARestart)
{
    start();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(entryExists());

    click(toggle);
    ASSERT_TRUE(waitFor([&] { return entryExists() && toggle->isChecked(); })) << entryText().toStdString();
    EXPECT_TRUE(entryText().contains(QStringLiteral("\nExec=\"/opt/Stelmar \\\\$1/Stelmar\"\n")))
        << entryText().toStdString();

    // Ending and starting again drops all in-memory state, so the checked switch after this
    // restart can only come from the entry on disk.
    program.reset();
    start();
    EXPECT_TRUE(toggle->isChecked()) << "the switch shows the entry that is in place";
    EXPECT_TRUE(entryExists());

    click(toggle);
    // Turning the switch off must delete the file, not only uncheck the button.
    ASSERT_TRUE(waitFor([&] { return !entryExists() && !toggle->isChecked(); }));

    program.reset();
    start();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(entryExists());
}

} // namespace
} // namespace stelmar
