#pragma once

#include "ui/state/ui_context.h"
#include "ui/theme/icons.h"

#include <QApplication>
#include <QFont>

#include <memory>

namespace stelmar::test {

/// A UI context in the given theme and language, with the fixed UI font the
/// widget tests lay out with.
inline std::unique_ptr<ui::UiContext> makeUiContext(ui::Theme theme = ui::AppTheme::light(),
                                                    const QString& language = QStringLiteral("en"))
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    ui::loadIconFont();
    return std::make_unique<ui::UiContext>(std::move(theme), lookupL(language));
}

} // namespace stelmar::test
