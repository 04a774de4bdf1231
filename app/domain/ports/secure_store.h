#pragma once

#include <QCoroTask>

#include <optional>
#include <stdexcept>
#include <string>

namespace stelmar {

// Raised by SecureStore::write when the value could not be stored. Its text
// form, shown to the user, is "Системное хранилище ключей недоступно: "
// followed by `message`.
class SecureStoreUnavailable : public std::runtime_error {
public:
    explicit SecureStoreUnavailable(const std::string& message_)
        : std::runtime_error("Системное хранилище ключей недоступно: " + message_), message(message_)
    {
    }

    std::string message;
};

// The vault for API credentials.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // None when nothing is stored under the key or the vault cannot be read.
    virtual QCoro::Task<std::optional<std::string>> read(std::string key) = 0;
    // Throws SecureStoreUnavailable when the value could not be stored.
    virtual QCoro::Task<void> write(std::string key, std::string value) = 0;
    // `delete` is a C++ keyword, hence the trailing underscore.
    virtual QCoro::Task<void> delete_(std::string key) = 0;
};

} // namespace stelmar
