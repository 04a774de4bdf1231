#pragma once

// Account views for the card benchmarks: consecutive views differ the way
// consecutive polls do. Every position's price and PnL moved, a few orders
// changed size, one order left and one came, a new event is on top, the
// equity moved and the data was synchronised again.

#include "runtime/account_view.h"

#include <algorithm>
#include <string>
#include <utility>

namespace stelmar::bench {

struct Shape {
    int legs;
    int orders;
    int events;
};

inline const Shape kTypical{20, 50, 20};
inline const Shape kBusy{200, 1000, 200};

// One poll's view; `tick` moves prices and decides which orders exist.
inline AccountView makeView(const Shape& shape, int tick)
{
    AccountView::Fields fields;
    fields.id = "acc_1";
    fields.exchange = "Bybit";
    fields.label = "Main";
    fields.connection = ConnectionState::connected;
    fields.hasCredentials = true;
    fields.limits.maxPositionValue = Decimal(5000);
    fields.limits.maxEntryValue = Decimal(1000);
    fields.equity = Decimal(25'000 + tick);
    fields.todayPnl = Decimal(120 + tick);
    fields.floatingPnl = Decimal(tick);
    fields.lastSyncAt = fromEpochMicros((1'741'345'509LL + tick) * 1'000'000);
    for (int i = 0; i < shape.legs; ++i) {
        Position p;
        p.symbol = "SYM" + std::to_string(i) + "USDT";
        p.side = i % 3 == 0 ? PositionSide::short_ : PositionSide::long_;
        p.size = Decimal(1 + i % 7);
        p.markPrice = Decimal(100 + i + tick);
        p.entryPrice = Decimal(100 + i);
        p.notional = p.size * p.markPrice;
        p.leverage = Decimal(10);
        p.unrealisedPnl = p.size * Decimal(tick - i % 5);
        fields.positions.push_back(std::move(p));
    }
    for (int i = 0; i < shape.orders; ++i) {
        OpenOrder o;
        // Every other view drops the first order and adds one at the end.
        const int id = i + tick % 2;
        o.orderId = "ord-" + std::to_string(id);
        o.symbol = "SYM" + std::to_string(id % std::max(1, shape.legs)) + "USDT";
        o.side = id % 2 == 0 ? "Buy" : "Sell";
        o.qty = Decimal(1 + id % 4);
        // A few orders change size between polls.
        if (id % 20 == 0) {
            o.qty += Decimal(tick % 2);
        }
        o.filled = id % 5 == 0 ? Decimal::fromString("0.5") : Decimal(0);
        o.price = Decimal(90 + id % 50);
        o.reduceOnly = id % 7 == 0;
        o.orderType = OrderType::limit;
        fields.openOrders.push_back(std::move(o));
    }
    // Newest first; the next view has one more event on top.
    for (int i = 0; i < shape.events; ++i) {
        const int seq = tick - i;
        EnforcementEvent e;
        e.at = fromEpochMicros((1'741'345'509LL + seq) * 1'000'000);
        e.accountId = "acc_1";
        e.symbol = seq % 4 == 0 ? "" : "SYM" + std::to_string(seq & 0xff) + "USDT";
        e.kind = static_cast<EnforcementKind>(((seq % 7) + 7) % 7);
        e.message = "Позиция сокращена на " + std::to_string(seq) + ": стоимость выше лимита";
        e.success = seq % 3 != 0;
        fields.events.push_back(std::move(e));
    }
    return AccountView(std::move(fields));
}

} // namespace stelmar::bench
