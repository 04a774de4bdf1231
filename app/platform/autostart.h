#pragma once

#include "platform/process_runner.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <string>

namespace stelmar {

/// Starting the application at login.
class AutostartService {
public:
    virtual ~AutostartService() = default;

    /// Whether the application is set to start at login. Never throws (false on failure).
    virtual QCoro::Task<bool> isEnabled() = 0;

    /// Switches start at login on or off and answers the state reached. Never
    /// throws (false on failure).
    virtual QCoro::Task<bool> setEnabled(bool enabled) = 0;
};

/// Start at login through the system's own login item; its file is the
/// setting, the service has no other memory. On macOS that is a per-user
/// launch agent (the property list in "Library/LaunchAgents", loaded or
/// unloaded at once in the user's graphical login domain); elsewhere it is the
/// desktop's autostart entry, "<application id>.desktop" in the "autostart"
/// folder of the user's configuration directory, which the desktop reads at
/// login; it counts as on only while it starts this very executable. A path
/// holding "%" cannot be carried by an entry: enabling then writes none and
/// answers off.
class SystemAutostartService final : public AutostartService {
public:
    /// The running application: its identifier as label, the real runner, this
    /// executable, the user's real home directory and configuration directory.
    SystemAutostartService();
    /// `configHome` empty: `home` + "/.config".
    SystemAutostartService(QString label, ProcessRunner runner, QString executablePath, QString home,
                           QString configHome = {});

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool enabled) override;

    /// The file whose presence is the setting.
    QString loginItemFile() const;

#if defined(Q_OS_MACOS)
    /// home + "/Library/LaunchAgents/" + label + ".plist".
    QString launchAgentFile() const;
    /// The property list that starts this executable at login.
    QString propertyList() const;
#else
    /// configHome + "/autostart/" + label + ".desktop".
    QString autostartEntryFile() const;
    /// The desktop entry that starts this executable at login.
    QString desktopEntry() const;
    /// Whether the autostart entry exists and its Exec line starts this
    /// executable (not another copy of the program). Throws when it cannot
    /// be read.
    bool entryStartsThisProgram() const;
#endif

private:
#if defined(Q_OS_MACOS)
    QStringList programArguments() const;
    QCoro::Task<std::optional<QString>> currentUid();
#endif
    QCoro::Task<bool> enable();
    QCoro::Task<bool> disable();

    QString label_;
    ProcessRunner runner_;
    QString executablePath_;
    QString home_;
    QString configHome_;
};

} // namespace stelmar
