#include "platform/autostart.h"

#include "platform/app_identity.h"
#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/host_paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace stelmar {

namespace {

// Whether the file exists; a failing test (no permission on the folder) throws.
bool fileExists(const QString& path)
{
    std::error_code error;
    const bool exists = std::filesystem::exists(std::filesystem::path(path.toStdString()), error);
    if (error) {
        throw std::runtime_error(path.toStdString() + ": " + error.message());
    }
    return exists;
}

void removeFile(const QString& path)
{
    if (fileExists(path)) {
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(path.toStdString()), error);
        if (error) {
            throw std::runtime_error("cannot remove " + path.toStdString() + ": " + error.message());
        }
    }
}

// The user's configuration directory: XDG_CONFIG_HOME when it names an
// absolute path, else none (the caller then uses home + "/.config").
QString configHomeFromEnvironment()
{
    const QString value = qEnvironmentVariable("XDG_CONFIG_HOME");
    return value.startsWith(QLatin1Char('/')) ? value : QString();
}

} // namespace

SystemAutostartService::SystemAutostartService()
    : SystemAutostartService(QString::fromLatin1(kAppIdentifier), defaultProcessRunner,
                             QCoreApplication::applicationFilePath(),
                             QString::fromStdString(HostPaths::realHomeDirectory()), configHomeFromEnvironment())
{
}

SystemAutostartService::SystemAutostartService(QString label, ProcessRunner runner, QString executablePath,
                                               QString home, QString configHome)
    : label_(std::move(label)),
      runner_(std::move(runner)),
      executablePath_(std::move(executablePath)),
      home_(std::move(home)),
      configHome_(configHome.isEmpty() ? home_ + QStringLiteral("/.config") : std::move(configHome))
{
}

#if defined(Q_OS_MACOS)

// ---- Launch agent ------------------------------------------------------------

namespace {

QString escapeXml(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

bool isWholeNumber(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

} // namespace

QString SystemAutostartService::loginItemFile() const
{
    return launchAgentFile();
}

QString SystemAutostartService::launchAgentFile() const
{
    return home_ + QStringLiteral("/Library/LaunchAgents/") + label_ + QStringLiteral(".plist");
}

QStringList SystemAutostartService::programArguments() const
{
    const auto at = executablePath_.indexOf(QStringLiteral("/Contents/MacOS/"));
    if (at > 0) {
        // The system then starts the application the normal way, or brings the
        // running one forward.
        return {QStringLiteral("/usr/bin/open"), QStringLiteral("-a"), executablePath_.left(at)};
    }
    return {executablePath_};
}

QString SystemAutostartService::propertyList() const
{
    QString text;
    text += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    text += QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n");
    text += QStringLiteral("<plist version=\"1.0\">\n");
    text += QStringLiteral("<dict>\n");
    text += QStringLiteral("\t<key>Label</key>\n");
    text += QStringLiteral("\t<string>") + escapeXml(label_) + QStringLiteral("</string>\n");
    text += QStringLiteral("\t<key>ProgramArguments</key>\n");
    text += QStringLiteral("\t<array>\n");
    for (const QString& argument : programArguments()) {
        text += QStringLiteral("\t\t<string>") + escapeXml(argument) + QStringLiteral("</string>\n");
    }
    text += QStringLiteral("\t</array>\n");
    text += QStringLiteral("\t<key>RunAtLoad</key>\n");
    text += QStringLiteral("\t<true/>\n");
    text += QStringLiteral("\t<key>KeepAlive</key>\n");
    text += QStringLiteral("\t<false/>\n");
    text += QStringLiteral("\t<key>ProcessType</key>\n");
    text += QStringLiteral("\t<string>Interactive</string>\n");
    text += QStringLiteral("</dict>\n");
    text += QStringLiteral("</plist>\n");
    return text;
}

QCoro::Task<std::optional<QString>> SystemAutostartService::currentUid()
{
    const QString fromEnvironment = qEnvironmentVariable("UID");
    if (isWholeNumber(fromEnvironment)) {
        co_return std::optional<QString>(fromEnvironment);
    }
    const QStringList arguments{QString::fromLatin1("-u")};
    const auto output = co_await runCommand(runner_, QString::fromLatin1("/usr/bin/id"), arguments);
    if (output && isWholeNumber(output->trimmed())) {
        co_return std::optional<QString>(output->trimmed());
    }
    co_return std::optional<QString>();
}

QCoro::Task<bool> SystemAutostartService::enable()
{
    // Everything the steps after a wait need is copied first: the service may
    // be gone when a program returns.
    const QString file = launchAgentFile();
    const ProcessRunner runner = runner_;
    ensureParentDirectory(file.toStdString());
    replaceAtomically(file.toStdString(), propertyList().toStdString());
    const auto uid = co_await currentUid();
    if (uid) {
        // Already loaded is harmless: the file is the setting.
        const QStringList arguments{QString::fromLatin1("bootstrap"), QString::fromLatin1("gui/") + *uid, file};
        co_await runCommandOk(runner, QString::fromLatin1("/bin/launchctl"), arguments);
    }
    co_return fileExists(file);
}

QCoro::Task<bool> SystemAutostartService::disable()
{
    const QString file = launchAgentFile();
    const QString label = label_;
    const ProcessRunner runner = runner_;
    const auto uid = co_await currentUid();
    if (uid) {
        const QStringList arguments{QString::fromLatin1("bootout"),
                                    QString::fromLatin1("gui/") + *uid + QLatin1Char('/') + label};
        co_await runCommandOk(runner, QString::fromLatin1("/bin/launchctl"), arguments);
    }
    removeFile(file);
    co_return fileExists(file);
}

#else

// ---- Desktop autostart entry -------------------------------------------------

namespace {

// One argument of an Exec line, quoted as a whole: a double quote, a
// backtick, a dollar sign and a backslash each take a backslash, and "%" is
// doubled so that nothing in a path is read as a field code.
QString execArgument(const QString& argument)
{
    QString quoted(QLatin1Char('"'));
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        } else if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// A value of the string type: one line, with a backslash, line breaks and
// tabs written as escapes (for Exec, applied on top of its quoting).
QString stringValue(const QString& text)
{
    QString value;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            value += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            value += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            value += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            value += QStringLiteral("\\r");
        } else {
            value += c;
        }
    }
    return value;
}

// Undoes the string escapes of a desktop entry value.
QString unescapedValue(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        text += next == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                : next == QLatin1Char('r') ? QChar(QLatin1Char('\r'))
                : next == QLatin1Char('s') ? QChar(QLatin1Char(' '))
                                           : next;
    }
    return text;
}

// The program an Exec line starts: its first argument with quoting undone
// and "%%" read as "%"; none when it holds a field code or an open quote.
std::optional<QString> programOf(const QString& exec)
{
    QString program;
    bool quoted = false;
    qsizetype i = 0;
    while (i < exec.size() && exec[i] == QLatin1Char(' ')) {
        ++i;
    }
    for (; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char('%')) {
            if (i + 1 == exec.size() || exec[i + 1] != QLatin1Char('%')) {
                return std::nullopt;
            }
            program += c;
            ++i;
        } else if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
            program += exec[++i];
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char(' ')) {
            break;
        } else {
            program += c;
        }
    }
    if (quoted || program.isEmpty()) {
        return std::nullopt;
    }
    return program;
}

// The Exec value of the entry's "Desktop Entry" group; none without one.
std::optional<QString> execOf(const QString& text)
{
    bool inMainGroup = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            inMainGroup = trimmed == QStringLiteral("[Desktop Entry]");
        } else if (inMainGroup && trimmed.startsWith(QStringLiteral("Exec"))) {
            const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
            if (equals > 0 && trimmed.left(equals).trimmed() == QStringLiteral("Exec")) {
                return unescapedValue(trimmed.mid(equals + 1).trimmed());
            }
        }
    }
    return std::nullopt;
}

bool samePath(const QString& a, const QString& b)
{
    if (a == b) {
        return true;
    }
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString SystemAutostartService::loginItemFile() const
{
    return autostartEntryFile();
}

bool SystemAutostartService::entryStartsThisProgram() const
{
    const QString file = autostartEntryFile();
    if (!fileExists(file)) {
        return false;
    }
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + file.toStdString() + ": " + entry.errorString().toStdString());
    }
    const std::optional<QString> exec = execOf(QString::fromUtf8(entry.readAll()));
    const std::optional<QString> program = exec ? programOf(*exec) : std::nullopt;
    return program && samePath(*program, executablePath_);
}

QString SystemAutostartService::autostartEntryFile() const
{
    return configHome_ + QStringLiteral("/autostart/") + label_ + QStringLiteral(".desktop");
}

QString SystemAutostartService::desktopEntry() const
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + stringValue(QString::fromUtf8(kAppName)) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + stringValue(execArgument(executablePath_)) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return text;
}

QCoro::Task<bool> SystemAutostartService::enable()
{
    // The desktop's launchers refuse a "%" in an Exec line even when it is
    // escaped as the format says: such an entry would start nothing.
    if (executablePath_.contains(QLatin1Char('%'))) {
        throw std::runtime_error("the program's path holds \"%\", which an autostart entry cannot carry: " +
                                 executablePath_.toStdString());
    }
    const QString file = autostartEntryFile();
    ensureParentDirectory(file.toStdString());
    // An entry of another copy of the program is replaced by this one's.
    replaceAtomically(file.toStdString(), desktopEntry().toStdString());
    co_return entryStartsThisProgram();
}

QCoro::Task<bool> SystemAutostartService::disable()
{
    const QString file = autostartEntryFile();
    removeFile(file);
    co_return entryStartsThisProgram();
}

#endif

QCoro::Task<bool> SystemAutostartService::setEnabled(bool enabled)
{
    std::exception_ptr failure;
    try {
        // Two statements on purpose: GCC 12 evaluates both operands of a
        // conditional whose operands are co_await expressions.
        if (enabled) {
            co_return co_await enable();
        }
        co_return co_await disable();
    } catch (...) {
        failure = std::current_exception();
    }
    const QString request = enabled ? QString::fromLatin1("true") : QString::fromLatin1("false");
    logLine(QString::fromUtf8("Autostart: setEnabled(") + request + QString::fromUtf8(") не удался: ") +
            errorText(failure));
    co_return false;
}

QCoro::Task<bool> SystemAutostartService::isEnabled()
{
    try {
#if defined(Q_OS_MACOS)
        co_return fileExists(loginItemFile());
#else
        co_return entryStartsThisProgram();
#endif
    } catch (...) {
        logLine(QString::fromUtf8("Autostart: проверка не удалась: ") + errorText(std::current_exception()));
    }
    co_return false;
}

} // namespace stelmar
