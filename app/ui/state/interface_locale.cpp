#include "ui/state/interface_locale.h"

#include "ui/l10n/supported_locales.h"

#include <string>
#include <vector>

namespace stelmar::ui {

QString resolveInterfaceLanguage(const QStringList& preferred)
{
    // The same rule, over the same list, as the settings screen uses for
    // following the system: the interface always shows the language that
    // screen names.
    std::vector<std::string> locales;
    locales.reserve(preferred.size());
    for (const QString& tag : preferred) {
        locales.push_back(tag.toStdString());
    }
    return QString::fromStdString(resolveSystemLanguage(locales).code);
}

} // namespace stelmar::ui
