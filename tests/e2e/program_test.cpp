// The real program from the bundle in the build tree, run as a user would.

#include <QDir>
#include <functional>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <utility>

namespace {

constexpr int kStartDeadlineMs = 30000;

// A private home for one run, so nothing of the user's is read or written.
QProcessEnvironment runEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = home.path();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    QDir(root).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

QStringList engineLines(const QByteArray& stderrText)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(stderrText).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Engine: "))) {
            lines.append(line);
        }
    }
    return lines;
}

// Waits until the running program has handed its interface to the window.
bool waitForInterface(QProcess& program, QByteArray& errors)
{
    return QTest::qWaitFor(
        [&] {
            errors += program.readAllStandardError();
            return errors.contains("Engine: App root widget attached: appRoot") ||
                   program.state() == QProcess::NotRunning;
        },
        kStartDeadlineMs) &&
           program.state() == QProcess::Running;
}

TEST(ProgramTest, StartsOffscreenWithItsInterfaceAndStaysASingleInstance)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess first;
    first.setProcessEnvironment(runEnvironment(home));
    first.start(QStringLiteral(STELMAR_PROGRAM_PATH), {});
    ASSERT_TRUE(first.waitForStarted());

    QByteArray errors;
    ASSERT_TRUE(waitForInterface(first, errors)) << errors.toStdString();
    EXPECT_FALSE(errors.contains("cannot load App")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("App: start failed")) << errors.toStdString();

    // A second start with the same home hands over to the first and ends
    // (given a start's time: a sanitized build on a busy machine needs more
    // than seconds just to load).
    QProcess second;
    second.setProcessEnvironment(runEnvironment(home));
    second.start(QStringLiteral(STELMAR_PROGRAM_PATH), {});
    ASSERT_TRUE(second.waitForFinished(kStartDeadlineMs));
    const QByteArray secondErrors = second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << secondErrors.toStdString();
    EXPECT_FALSE(secondErrors.contains("App root widget attached")) << secondErrors.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
}

// The data folder of a run: the one folder the program made under XDG_DATA_HOME.
QString dataFolder(const QTemporaryDir& home)
{
    const QDir data(home.path() + QStringLiteral("/data"));
    const QStringList folders = data.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return folders.size() == 1 ? data.filePath(folders.front()) : QString();
}

// A service manager, `kill`, Ctrl+C or the terminal closing: the program
// ends through its own quit (the tray's "Выход": the accounts journal what
// they have in flight, the tray goes, the lock is released, the window is
// destroyed) with status 0, not killed by the signal.
TEST(ProgramTest, EndsThroughItsQuitOnEachEndSignal)
{
    const std::pair<int, const char*> endSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [number, name] : endSignals) {
        SCOPED_TRACE(name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcess program;
        program.setProcessEnvironment(runEnvironment(home));
        program.start(QStringLiteral(STELMAR_PROGRAM_PATH), {});
        ASSERT_TRUE(program.waitForStarted());
        QByteArray errors;
        ASSERT_TRUE(waitForInterface(program, errors)) << errors.toStdString();
        const QString lock = dataFolder(home) + QStringLiteral("/instance.lock");
        ASSERT_TRUE(QFile::exists(lock)) << lock.toStdString();

        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), number), 0);
        ASSERT_TRUE(program.waitForFinished(15000));
        errors += program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QByteArray("Stelmar: ") + name + ", quitting")) << errors.toStdString();
        EXPECT_TRUE(errors.contains("Platform: система завершает программу, выходим")) << errors.toStdString();
        // The lock goes only after the quit action has run.
        EXPECT_FALSE(QFile::exists(lock));
    }
}

// The application-support location cannot be created: one clear line, exit 1.
TEST(ProgramTest, ExitsWithOneWithoutAnApplicationSupportDirectory)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = runEnvironment(home);
    QFile blocker(home.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/blocked/data"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(STELMAR_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForFinished(kStartDeadlineMs));
    const QByteArray errors = program.readAllStandardError();
    EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("App: no application-support directory"), 1) << errors.toStdString();
    EXPECT_FALSE(errors.contains("App root widget attached")) << errors.toStdString();
}

// A bundle next to the real program's copy whose App library is broken.
struct BrokenBundle {
    const char* name;
    // Fills `lib/` of the bundle; empty: no App library at all.
    std::function<void(const QString& libDir)> makeApp;
};

TEST(ProgramTest, ExitsWithOneWhenAppCannotBeLoaded)
{
    const BrokenBundle bundles[] = {
        {"no App library", [](const QString&) {}},
        {"App library is not a library",
         [](const QString& lib) {
             QFile file(lib + QStringLiteral("/libApp.so"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("not an ELF file\n");
         }},
        {"App library is not an engine plugin",
         [](const QString& lib) {
             // A real shared library without plugin metadata: Qt's own core library.
             const QString someLibrary = QLibraryInfo::path(QLibraryInfo::LibrariesPath) +
                                         QStringLiteral("/libQt6Core.so.6");
             ASSERT_TRUE(QFile::copy(someLibrary, lib + QStringLiteral("/libApp.so")));
         }},
    };
    for (const BrokenBundle& bundle : bundles) {
        SCOPED_TRACE(bundle.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString bin = home.path() + QStringLiteral("/bundle/bin");
        const QString lib = home.path() + QStringLiteral("/bundle/lib");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QDir().mkpath(lib));
        ASSERT_TRUE(QFile::copy(QStringLiteral(STELMAR_PROGRAM_PATH), bin + QStringLiteral("/Stelmar")));
        bundle.makeApp(lib);

        QProcess program;
        program.setProcessEnvironment(runEnvironment(home));
        program.start(bin + QStringLiteral("/Stelmar"), {});
        ASSERT_TRUE(program.waitForFinished(kStartDeadlineMs));
        const QByteArray errors = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
        const QStringList lines = engineLines(errors);
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines.front().startsWith(QLatin1String("Engine: cannot load App: ")))
            << lines.front().toStdString();
    }
}

} // namespace
