#pragma once

#include "domain/models/decimal.h"
#include "domain/models/time_point.h"

#include <QString>

#include <optional>

namespace stelmar::ui {

// Texts of amounts, ratios, times and labels as the screens show them. The
// same in every interface language: "." before the decimals, thousands
// grouped with U+2009 THIN SPACE, times in the machine's local zone.

// Grouped, exactly two decimals, rounded half away from zero: "1 234.50".
QString formatMoney(const Decimal& amount);
// formatMoney of the magnitude with "+" or "-"; zero has no sign.
QString formatSigned(const Decimal& amount);
// A percentage (1.5 means 1.5 %) with a sign and 2 decimals, or 4 when 2
// would show zero; "<0.0001%" / ">-0.0001%" below that; "0.00%" for zero.
QString formatSignedPercent(const Decimal& percent);
// A ratio (0.5 means 50 %): one decimal below 100 %, none from 100 % on.
QString formatPercent(double ratio);
// The shortest plain decimal text: "0.01", "25", "1000".
QString formatQty(const Decimal& qty);
// formatQty followed by "x": "10x", "12.5x".
QString formatLeverage(const Decimal& leverage);
// "HH:mm:ss" in local time.
QString formatTime(Timestamp at);
// "dd.MM.yyyy" in local time.
QString formatDate(Timestamp at);
// "dd.MM.yyyy HH:mm:ss" in local time.
QString formatDateTime(Timestamp at);
// Whitespace runs collapsed to one space, trimmed at both ends.
QString displayLabel(const QString& text);
inline QString displayLabel(const std::string& text) { return displayLabel(QString::fromStdString(text)); }

// The text a limit field shows for a stored limit; empty for none.
QString limitToInput(const std::optional<Decimal>& limit);
// The limit a field's text means: blanks ignored, "," read as ".", only
// values above zero ("100." is 100, ".5" is 0.5); none for anything else.
std::optional<Decimal> parseLimitInput(const QString& text);

} // namespace stelmar::ui
