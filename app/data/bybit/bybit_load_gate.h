#pragma once

#include <QObject>

namespace stelmar {

/// Completion of one shared load (a clock synchronisation, a figure, an
/// instrument's rules): the first caller runs it, every other caller waits
/// for `opened` and then reads what the load left behind.
class BybitLoadGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return open_; }
    void open()
    {
        open_ = true;
        emit opened();
    }

Q_SIGNALS:
    void opened();

private:
    bool open_ = false;
};

} // namespace stelmar
