#pragma once

#include "platform/settings_store_impl.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace stelmar::test {

// A settings file in a temporary directory. Each `open` is what a new start
// of the program sees: a fresh store loaded from the file.
class SettingsFile {
public:
    std::shared_ptr<FileSettingsStore> open() const
    {
        auto store = std::make_shared<FileSettingsStore>(dir_.filePath("settings.json").toStdString());
        runTask(store->reload());
        return store;
    }

private:
    QTemporaryDir dir_;
};

} // namespace stelmar::test
