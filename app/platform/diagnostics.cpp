/*
 * Holds two helpers for host-service diagnostics: logLine writes unquoted text as a Qt warning,
 * and errorText turns a stored exception into text.
 */
#include "platform/diagnostics.h"

#include <QDebug>

namespace stelmar {

void logLine(const QString& text)
{
    qWarning().noquote() << text;
}

QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QString::fromUtf8("unknown error");
    }
}

} // namespace stelmar
