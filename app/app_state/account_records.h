#pragma once

#include "domain/models/risk_limits.h"

#include <string>
#include <vector>

namespace stelmar {

class AccountView;

/// The stored form of one account.
struct AccountRecord {
    std::string id;
    std::string exchange = "Bybit";
    std::string label = "Аккаунт";
    bool isDemo = true;
    bool hasCredentials = false;
    RiskLimits limits = defaultLimits;

    static AccountRecord fromView(const AccountView& view);

    friend bool operator==(const AccountRecord&, const AccountRecord&) = default;
};

/// What was read from the stored account document.
struct LoadedRecords {
    std::vector<AccountRecord> records;
    /// The stored text was there but unreadable: not JSON, not an array, or
    /// a record with a missing id or a value of the wrong type.
    bool rejected = false;
};

/// The account document: a compact JSON array of one object per account,
/// members "id", "exchange", "label", "isDemo", "hasCredentials", "limits".
std::string encodeAccountRecords(const std::vector<AccountRecord>& records);

/// Reads the account document. No text or an empty one gives no records;
/// elements that are not objects are skipped; a missing member takes its
/// default (limits: the reading default, basis notional). Limits written as
/// JSON numbers keep their own digits. Never throws.
LoadedRecords decodeAccountRecords(const std::string& text);

} // namespace stelmar
