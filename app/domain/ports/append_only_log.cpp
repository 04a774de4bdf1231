/*
 * Implements the log that stores nothing: each call completes without storing or reading anything,
 * and one instance, created on first use, is shared.
 */
#include "domain/ports/append_only_log.h"

namespace stelmar {

QCoro::Task<std::vector<std::string>> NoopAppendOnlyLog::readRecent(int)
{
    co_return std::vector<std::string>{};
}

QCoro::Task<void> NoopAppendOnlyLog::append(std::string)
{
    co_return;
}

QCoro::Task<void> NoopAppendOnlyLog::trim(int)
{
    co_return;
}

std::shared_ptr<NoopAppendOnlyLog> NoopAppendOnlyLog::shared()
{
    static const auto instance = std::make_shared<NoopAppendOnlyLog>();
    return instance;
}

} // namespace stelmar
