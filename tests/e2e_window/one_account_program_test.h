#pragma once

// A user and one Bybit account under the given keys: the loopback exchange
// holds a 15 BTCUSDT long at 100 (1500 USDT, 150 of margin at 10x), and
// every change of the account is pushed on the private stream as the
// exchange does. The test starts the program itself; it is ended, and the
// stream left without connections, after each test.

#include "program_harness.h"
#include "window_helpers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace stelmar::test {

class OneAccountProgramTest : public ::testing::Test {
protected:
    OneAccountProgramTest(std::string key, std::string secret) : key_(std::move(key)), secret_(std::move(secret)) {}

    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        ASSERT_TRUE(openOneAccountExchange(server, stream, key_, secret_, "10000"_d));
        server.setLeg(btcLong("15"_d));
    }

    void TearDown() override
    {
        program.reset();
        EXPECT_TRUE(waitFor([this] { return stream.openConnections() == 0; }, 5000));
    }

    QTemporaryDir directory;
    TestVault vault;
    FakeBybitServer server;
    FakeBybitStream stream;
    std::unique_ptr<ProgramRun> program;

private:
    std::string key_;
    std::string secret_;
};

} // namespace stelmar::test
