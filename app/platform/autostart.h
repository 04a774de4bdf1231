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

/// Start at login through a per-user launch agent: the property list in the
/// user's "Library/LaunchAgents" folder is the setting, and the agent is loaded
/// or unloaded at once in the user's graphical login domain.
class SystemAutostartService final : public AutostartService {
public:
    /// The running application: its identifier as label, the real runner, this
    /// executable and the user's real home directory.
    SystemAutostartService();
    SystemAutostartService(QString label, ProcessRunner runner, QString executablePath, QString home);

    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool enabled) override;

    /// home + "/Library/LaunchAgents/" + label + ".plist".
    QString launchAgentFile() const;

    /// The property list that starts this executable at login.
    QString propertyList() const;

private:
    QStringList programArguments() const;
    QCoro::Task<std::optional<QString>> currentUid();
    QCoro::Task<bool> enable();
    QCoro::Task<bool> disable();

    QString label_;
    ProcessRunner runner_;
    QString executablePath_;
    QString home_;
};

} // namespace stelmar
