#pragma once

#include <QString>

#include <exception>

namespace stelmar {

/// Writes one diagnostic line of the host services to the developer console.
void logLine(const QString& text);

/// The text of a caught error: its what(), or "unknown error".
QString errorText(const std::exception_ptr& error);

} // namespace stelmar
