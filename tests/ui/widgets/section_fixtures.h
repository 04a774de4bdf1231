/*
 * Builds positions, open orders, risk limits, enforcement events and whole account views from
 * short string literals, so each section test can state its data in one line. Every amount is
 * parsed with Decimal::fromString, and an optional argument left empty leaves the matching field
 * unset. accountView builds the view through accountOf and then adds events with copyWith.
 * sectionPage prepares a coloured page whose column the caller fills with sections.
 */
#pragma once

// Small account views for the tests of the card's sections.

#include "account_fixtures.h"
#include "runtime/account_view.h"
#include "ui/state/ui_context.h"

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace stelmar::test {

// Every leg gets a mark price of 100, so a test only varies notional, PnL, leverage and size; left
// out, these are size 0.5, leverage 10, PnL 0 and position index 0.
inline Position leg(std::string symbol, PositionSide side, const char* notional, const char* pnl = "0",
                    std::int64_t positionIdx = 0, const char* leverage = "10", const char* size = "0.5")
{
    Position p;
    p.symbol = std::move(symbol);
    p.side = side;
    p.size = Decimal::fromString(size);
    p.notional = Decimal::fromString(notional);
    p.markPrice = Decimal::fromString("100");
    p.leverage = Decimal::fromString(leverage);
    p.unrealisedPnl = Decimal::fromString(pnl);
    p.positionIdx = positionIdx;
    return p;
}

inline OpenOrder order(std::string id, std::string symbol, std::string side, const char* qty,
                       std::optional<const char*> price, bool reduceOnly = false, const char* filled = "0",
                       std::optional<const char*> triggerPrice = std::nullopt)
{
    OpenOrder o;
    o.orderId = std::move(id);
    o.symbol = std::move(symbol);
    o.side = std::move(side);
    o.qty = Decimal::fromString(qty);
    o.filled = Decimal::fromString(filled);
    if (price) {
        o.price = Decimal::fromString(*price);
    }
    if (triggerPrice) {
        o.triggerPrice = Decimal::fromString(*triggerPrice);
    }
    o.reduceOnly = reduceOnly;
    // A price makes the order a limit order even when a trigger is also given; a trigger alone
    // makes it conditional, and neither makes it market. For example, price nullopt with trigger
    // "95" gives a conditional order with no price.
    o.orderType = price ? OrderType::limit : triggerPrice ? OrderType::conditional : OrderType::market;
    return o;
}

// limits(std::nullopt, std::nullopt) gives limits that are enabled but have no cap at all.
inline RiskLimits limits(std::optional<const char*> position, std::optional<const char*> entry, bool enabled = true)
{
    RiskLimits l;
    if (position) {
        l.maxPositionValue = Decimal::fromString(*position);
    }
    if (entry) {
        l.maxEntryValue = Decimal::fromString(*entry);
    }
    l.enabled = enabled;
    return l;
}

inline AccountView accountView(RiskLimits riskLimits, std::vector<Position> positions = {},
                               std::vector<OpenOrder> orders = {}, std::vector<EnforcementEvent> events = {})
{
    AccountView::Changes changes;
    changes.events = std::move(events);
    // accountOf takes no events, so they are added afterwards through Changes, and every other
    // field of the view comes from accountOf.
    return accountOf(std::move(riskLimits), std::move(positions), std::move(orders)).copyWith(std::move(changes));
}

inline EnforcementEvent event(EnforcementKind kind, std::string symbol, std::string message, bool success = true,
                              std::int64_t epochSeconds = 1'741'345'509)
{
    EnforcementEvent e;
    // Seconds are scaled to microseconds in 64-bit arithmetic before conversion.
    e.at = fromEpochMicros(epochSeconds * 1'000'000);
    e.accountId = "acc_1";
    e.symbol = std::move(symbol);
    e.kind = kind;
    e.message = std::move(message);
    e.success = success;
    return e;
}

/// Paints `page` in the card's background for screenshots of sections and
/// returns the column, 16 px in from the edges, to stack them in.
inline QVBoxLayout* sectionPage(QWidget& page, const ui::UiContext& context)
{
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, context.scheme().surfaceContainerLow);
    page.setPalette(palette);
    // The layout is parented to page, which then owns it; the caller adds the sections to the
    // returned column.
    auto* box = new QVBoxLayout(&page);
    box->setContentsMargins(16, 16, 16, 16);
    return box;
}

} // namespace stelmar::test
