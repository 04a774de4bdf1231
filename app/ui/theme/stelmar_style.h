#pragma once

#include <QProxyStyle>

namespace stelmar::ui {

/// Fusion with the few toolkit defaults the interface changes: tooltips
/// after 300 ms and "•" as the password character.
class StelmarStyle : public QProxyStyle {
    Q_OBJECT
public:
    StelmarStyle();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace stelmar::ui
