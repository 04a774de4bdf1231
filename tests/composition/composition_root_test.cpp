#include "composition/composition_root.h"

#include "data/bybit/bybit_exchange_client.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace stelmar {
namespace {

TEST(CreateExchange, AnswersANewBybitClientForTheExactName)
{
    const auto first = createExchange("Bybit");
    const auto second = createExchange("Bybit");
    EXPECT_NE(dynamic_cast<BybitExchangeClient*>(first.get()), nullptr);
    EXPECT_NE(first, second);
}

TEST(CreateExchange, RefusesEveryOtherName)
{
    for (const std::string name : {"bybit", "BYBIT", "Bybit ", "", "Binance"}) {
        try {
            createExchange(name);
            ADD_FAILURE() << "accepted \"" << name << "\"";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "Биржа не поддерживается: " + name);
        }
    }
}

} // namespace
} // namespace stelmar
