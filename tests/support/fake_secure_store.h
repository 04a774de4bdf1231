#pragma once

#include "domain/ports/secure_store.h"
#include "support/call_gate.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stelmar::test {

// An in-memory SecureStore that records its calls and can fail on purpose.
class FakeSecureStore : public SecureStore {
public:
    enum class Operation { read, write, delete_ };

    struct Call {
        Operation operation;
        std::string key;
        friend bool operator==(const Call&, const Call&) = default;
    };

    // What is stored, by key.
    std::map<std::string, std::string> values;

    // Writes throw SecureStoreUnavailable (nothing is stored).
    bool failWrites = false;
    // Reads throw std::runtime_error (a vault that errors instead of
    // answering none).
    bool failReads = false;
    // Deletes throw std::runtime_error (nothing is deleted).
    bool failDeletes = false;
    // Deletes answer success but keep the value (a locked keyring).
    bool ignoreDeletes = false;

    // Held calls wait here (after being recorded) before acting.
    CallGate gate;

    std::vector<Call> calls;

    QCoro::Task<std::optional<std::string>> read(std::string key) override;
    QCoro::Task<void> write(std::string key, std::string value) override;
    QCoro::Task<void> delete_(std::string key) override;
};

} // namespace stelmar::test
