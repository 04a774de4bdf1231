/*
 * Lists catalog members in two tables, so tests can loop over every key instead of naming each
 * member. kFixedTexts pairs a key with a pointer to a no-argument const member function.
 * kArgumentTexts pairs a key with a call that fills the arguments with recognisable markers or
 * distinctive counts, together with the markers that must reappear in the result. Keys use the
 * catalog's spelling; "delete" maps to delete_ because delete is a C++ keyword. The argument-check
 * test and the render test both walk these tables, so a member is covered by them only once it is
 * entered here.
 */
#pragma once

// Every member of the catalog, as tables, so tests can walk all keys.

#include "ui/l10n/app_localizations.h"

#include <functional>
#include <utility>
#include <vector>

namespace stelmar::test {

using namespace Qt::StringLiterals;

// Every member without arguments; the catalogs must answer each with text.
inline const std::vector<std::pair<const char*, QString (L::*)() const>> kFixedTexts = {
    {"accountAdd", &L::accountAdd},
    {"accountMenu", &L::accountMenu},
    {"accountNameLabel", &L::accountNameLabel},
    {"accountRemove", &L::accountRemove},
    {"accountRemoveBody", &L::accountRemoveBody},
    {"accountRename", &L::accountRename},
    {"accountRenameTitle", &L::accountRenameTitle},
    {"apiClear", &L::apiClear},
    {"apiConfigured", &L::apiConfigured},
    {"apiDemo", &L::apiDemo},
    {"apiFailed", &L::apiFailed},
    {"apiKey", &L::apiKey},
    {"apiNotConfigured", &L::apiNotConfigured},
    {"apiSecret", &L::apiSecret},
    {"apiSecretHide", &L::apiSecretHide},
    {"apiSecretShow", &L::apiSecretShow},
    {"apiSecurityNote", &L::apiSecurityNote},
    {"apiTest", &L::apiTest},
    {"apiTitle", &L::apiTitle},
    {"appearanceSection", &L::appearanceSection},
    {"autoStart", &L::autoStart},
    {"autoStartHint", &L::autoStartHint},
    {"autoStartUnavailable", &L::autoStartUnavailable},
    {"backToAccounts", &L::backToAccounts},
    {"basisLabel", &L::basisLabel},
    {"basisMargin", &L::basisMargin},
    {"basisNotional", &L::basisNotional},
    {"cancel", &L::cancel},
    {"colPnl", &L::colPnl},
    {"colPrice", &L::colPrice},
    {"colSize", &L::colSize},
    {"colSymbol", &L::colSymbol},
    {"colValue", &L::colValue},
    {"cutOrders", &L::cutOrders},
    {"cutTail", &L::cutTail},
    {"cutTitle", &L::cutTitle},
    {"delete", &L::delete_},
    {"equity", &L::equity},
    {"eventsTitle", &L::eventsTitle},
    {"floatingPnl", &L::floatingPnl},
    {"hoursMore", &L::hoursMore},
    {"language", &L::language},
    {"languageMachine", &L::languageMachine},
    {"languageMachineNote", &L::languageMachineNote},
    {"languageSystem", &L::languageSystem},
    {"limitActive", &L::limitActive},
    {"limitDisabled", &L::limitDisabled},
    {"limitsApply", &L::limitsApply},
    {"limitsCancel", &L::limitsCancel},
    {"limitsDirty", &L::limitsDirty},
    {"limitsDirtyHint", &L::limitsDirtyHint},
    {"limitsNotApplied", &L::limitsNotApplied},
    {"maxEntryHint", &L::maxEntryHint},
    {"maxEntryValue", &L::maxEntryValue},
    {"maxPositionHint", &L::maxPositionHint},
    {"maxPositionValue", &L::maxPositionValue},
    {"minimizeToTray", &L::minimizeToTray},
    {"minimizeToTrayHint", &L::minimizeToTrayHint},
    {"noAccounts", &L::noAccounts},
    {"noAccountsHint", &L::noAccountsHint},
    {"noEvents", &L::noEvents},
    {"noEventsHint", &L::noEventsHint},
    {"noOrders", &L::noOrders},
    {"noOrdersHint", &L::noOrdersHint},
    {"noPositions", &L::noPositions},
    {"noPositionsHint", &L::noPositionsHint},
    {"ofLimit", &L::ofLimit},
    {"orderFilled", &L::orderFilled},
    {"orderMarket", &L::orderMarket},
    {"orderOverLimit", &L::orderOverLimit},
    {"ordersTitle", &L::ordersTitle},
    {"positionsTitle", &L::positionsTitle},
    {"protConnecting", &L::protConnecting},
    {"protDisconnected", &L::protDisconnected},
    {"protectionTitle", &L::protectionTitle},
    {"protError", &L::protError},
    {"protNoKeys", &L::protNoKeys},
    {"protNoLimits", &L::protNoLimits},
    {"protProtecting", &L::protProtecting},
    {"protSwitchOff", &L::protSwitchOff},
    {"retry", &L::retry},
    {"save", &L::save},
    {"settingsTitle", &L::settingsTitle},
    {"sideLong", &L::sideLong},
    {"sideShort", &L::sideShort},
    {"staleData", &L::staleData},
    {"statusNoAccounts", &L::statusNoAccounts},
    {"statusProtectionFailed", &L::statusProtectionFailed},
    {"statusProtectionOn", &L::statusProtectionOn},
    {"systemSection", &L::systemSection},
    {"theme", &L::theme},
    {"themeDark", &L::themeDark},
    {"themeLight", &L::themeLight},
    {"themeSystem", &L::themeSystem},
    {"todayPnl", &L::todayPnl},
    {"updateAction", &L::updateAction},
    {"updateDialogBody", &L::updateDialogBody},
    {"updateDialogOpen", &L::updateDialogOpen},
    {"updateDialogTitle", &L::updateDialogTitle},
    {"updateNotes", &L::updateNotes},
    {"updateUnsupportedTitle", &L::updateUnsupportedTitle},
    {"worstUsage", &L::worstUsage},
    {"badgeDemo", &L::badgeDemo},
    {"badgeReal", &L::badgeReal},
    {"reduceOnly", &L::reduceOnly},
    {"usdt", &L::usdt},
    {"apiDemoHint", &L::apiDemoHint},
};

// Every member with arguments, called with markers that must all reappear.
struct ArgumentText {
    // Printed with failure messages to say which member failed.
    const char* key;
    // Takes the catalog by const reference and returns the text with its arguments filled in.
    std::function<QString(const L&)> call;
    // Each of these must occur exactly once in the result. For a count this is its decimal digits,
    // so a catalog that grouped digits ("7 301") would give a count of 0.
    std::vector<QString> markers;
};

// Text-argument marker. Tests count its occurrences, and the plural test passes it as cutBody's
// amount so that only the count changes.
inline const QString kA = u"⟪A⟫"_s;
// Second marker, different from kA, so that for basisHintMargin and basisHintNotional a swapped or
// repeated argument shows up as a wrong count of one marker.
inline const QString kB = u"⟪B⟫"_s;

// statusProtectionPartial takes two different counts. If both placeholders took the first
// argument, "7301" would be counted twice and "7302" not at all.
inline const std::vector<ArgumentText> kArgumentTexts = {
    {"accountRemoveTitle", [](const L& l) { return l.accountRemoveTitle(kA); }, {kA}},
    {"accountsCount", [](const L& l) { return l.accountsCount(7301); }, {u"7301"_s}},
    {"basisHintMargin", [](const L& l) { return l.basisHintMargin(kA, kB); }, {kA, kB}},
    {"basisHintNotional", [](const L& l) { return l.basisHintNotional(kA, kB); }, {kA, kB}},
    {"cutBody", [](const L& l) { return l.cutBody(7301, kA); }, {u"7301"_s, kA}},
    {"errorPrefix", [](const L& l) { return l.errorPrefix(kA); }, {kA}},
    {"limitOf", [](const L& l) { return l.limitOf(kA); }, {kA}},
    {"minutesShort", [](const L& l) { return l.minutesShort(7301); }, {u"7301"_s}},
    {"secondsShort", [](const L& l) { return l.secondsShort(7301); }, {u"7301"_s}},
    {"staleFor", [](const L& l) { return l.staleFor(kA); }, {kA}},
    {"staleTooltip", [](const L& l) { return l.staleTooltip(kA); }, {kA}},
    {"statusProtectionPartial", [](const L& l) { return l.statusProtectionPartial(7301, 7302); },
     {u"7301"_s, u"7302"_s}},
    {"updateAvailable", [](const L& l) { return l.updateAvailable(kA); }, {kA}},
    {"updateDialogPositions", [](const L& l) { return l.updateDialogPositions(7301); }, {u"7301"_s}},
    {"updateUnsupportedBody", [](const L& l) { return l.updateUnsupportedBody(kA); }, {kA}},
};

}  // namespace stelmar::test
