/*
 * In-memory secure store: each operation is recorded, waits at the gate, then honours its failure
 * or ignore flag before touching values.
 */
#include "support/fake_secure_store.h"

#include <stdexcept>

namespace stelmar::test {

QCoro::Task<std::optional<std::string>> FakeSecureStore::read(std::string key)
{
    // Recorded before the gate, so a held or failing call is already visible in calls.
    calls.push_back({Operation::read, key});
    co_await gate.pass();
    if (failReads) {
        throw std::runtime_error("vault read failed: " + key);
    }
    // A missing key reads as nullopt rather than an error; only failReads makes reads throw.
    const auto it = values.find(key);
    if (it == values.end()) {
        co_return std::nullopt;
    }
    co_return std::string(it->second);  // a copy: QCoro moves from an lvalue
}

QCoro::Task<void> FakeSecureStore::write(std::string key, std::string value)
{
    calls.push_back({Operation::write, key});
    co_await gate.pass();
    if (failWrites) {
        throw SecureStoreUnavailable("vault write failed: " + key);
    }
    values[key] = std::move(value);
}

QCoro::Task<void> FakeSecureStore::delete_(std::string key)
{
    calls.push_back({Operation::delete_, key});
    co_await gate.pass();
    if (failDeletes) {
        throw std::runtime_error("vault delete failed: " + key);
    }
    if (!ignoreDeletes) {
        values.erase(key);
    }
}

} // namespace stelmar::test
