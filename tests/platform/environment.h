/*
 * Each set first records the variable's prior value, or its absence. The destructor replays those
 * records in reverse, so a variable set twice ends at its value from before the first set.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stelmar::test {

// Sets or unsets environment variables for the length of a test.
class Environment {
public:
    void set(const char* name, std::optional<std::string> value)
    {
        // Only the name pointer is stored, so the name must outlive the Environment; string
        // literals do.
        saved_.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        if (value) {
            qputenv(name, QByteArray::fromStdString(*value));
        } else {
            qunsetenv(name);
        }
    }
    ~Environment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                qputenv(it->first, *it->second);
            } else {
                qunsetenv(it->first);
            }
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

} // namespace stelmar::test
