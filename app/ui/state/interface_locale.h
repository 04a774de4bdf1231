#pragma once

#include <QString>
#include <QStringList>

namespace stelmar::ui {

/// The language codes the interface can show, in the order it lists them
/// to the toolkit.
const QStringList& supportedLanguageCodes();

/// The interface language for a list of preferred locales (most preferred
/// first): the language of the first locale whose language is supported,
/// else English.
QString resolveInterfaceLanguage(const QStringList& preferred);

} // namespace stelmar::ui
