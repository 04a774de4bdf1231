#pragma once

#include <QCoroTask>
#include <QObject>

namespace stelmar::test {

// Holds asynchronous calls of a fake until the test lets them through, so a
// test can act while a call is pending (a slow reply, a stop racing a start).
// Open by default.
class CallGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void close() { closed_ = true; }
    // Lets every held call go on (each resumes on the event loop).
    void open();
    bool isClosed() const { return closed_; }
    // Calls currently held.
    int waiting() const { return waiting_; }

    // Completes at once while open, else when the gate is opened.
    QCoro::Task<void> pass();

Q_SIGNALS:
    void opened();

private:
    bool closed_ = false;
    int waiting_ = 0;
};

} // namespace stelmar::test
