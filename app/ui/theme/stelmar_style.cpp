/*
 * Wraps the Fusion style in a proxy that answers two style hints itself and passes every other
 * hint to Fusion.
 */
#include "ui/theme/stelmar_style.h"

#include "ui/theme/theme.h"

#include <QStyleFactory>

namespace stelmar::ui {

// The proxy takes ownership of the style the factory creates.
StelmarStyle::StelmarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int StelmarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_ToolTip_WakeUpDelay: return Theme::tooltipWaitMs;
    case SH_LineEdit_PasswordCharacter: return 0x2022;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

} // namespace stelmar::ui
