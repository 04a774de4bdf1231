/*
 * Redirects Qt's message output into a vector while an instance lives: the constructor installs a
 * static handler and records itself as the active capture, and the destructor puts back the
 * earlier handler. The handler reaches the instance only through the static active() pointer,
 * which is why copying is deleted.
 */
#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

namespace stelmar::test {

// Collects the diagnostic lines written while it exists.
class LogCapture {
public:
    LogCapture() : previous_(qInstallMessageHandler(&LogCapture::handle)) { active() = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        active() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }

    // How many lines start with `prefix`.
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& line : lines_) {
            // rfind from position 0 can match only at the start, so this is a prefix test.
            if (line.rfind(prefix, 0) == 0) {
                ++n;
            }
        }
        return n;
    }

private:
    static LogCapture*& active()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (active()) {
            active()->lines_.push_back(message.toStdString());
        }
    }

    QtMessageHandler previous_;
    std::vector<std::string> lines_;
};

} // namespace stelmar::test
