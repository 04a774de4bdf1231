#pragma once

#include <QString>
#include <QStringList>

namespace stelmar::ui {

/// The interface language for a list of preferred locales (most preferred
/// first): the language of the first locale whose language is supported,
/// else English.
QString resolveInterfaceLanguage(const QStringList& preferred);

} // namespace stelmar::ui
