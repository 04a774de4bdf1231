#pragma once

#include "engine/core/channel.h"
#include "engine/host/registrar.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace engine {

/// Answers "stelmar/window" for the main window and reports its `close`,
/// `moved` and `resized` events on the same channel.
///
/// Geometry is the client rectangle (`QWidget::geometry()`) for reading and
/// writing: frame margins are unknown before the first show, and mixing a
/// frame read with a client write would grow the window at every restart.
/// The window itself stays plain; all control goes through an event filter.
class WindowComponent final : public QObject, public Component {
    Q_OBJECT
public:
    static constexpr char kChannel[] = "stelmar/window";

    explicit WindowComponent(Registrar& registrar);
    ~WindowComponent() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<QCborValue> serve(Call call);
    QWidget& window() const;

    Channel channel_;
    QPointer<QWidget> window_;
    bool filtering_ = false;
    bool preventClose_ = false;
};

} // namespace engine
