#pragma once

#include "tests/standin/StandinClient.h"
#include "tools/standin/StandinProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvane::standin::test
{
// One stand-in (test controls on) for all tests of a suite; each test starts with no fault
// rules and an empty journal.
class StandinSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { standin = std::make_unique<StandinProcess>(); }
    static void TearDownTestSuite() { standin.reset(); }

    void SetUp() override { ASSERT_EQ (request (port(), "POST", "/__test/reset").status, 200); }

    static int port() { return standin->port(); }
    static std::string base() { return standin->baseUrl(); }

    static inline std::unique_ptr<StandinProcess> standin;
};
} // namespace quorvane::standin::test
