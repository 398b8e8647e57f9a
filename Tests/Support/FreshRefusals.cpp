// Linked into every test program: each test starts with a fresh rate limit
// of network refusals, so that a line a test waits for is never held back
// by the refusals of the tests run before it in the same process.

#include <gtest/gtest.h>

#include "Core/System/Refusals.h"

namespace
{
class FreshRefusals : public ::testing::EmptyTestEventListener
{
    void OnTestStart(::testing::TestInfo const&) override { ResetNetworkRefusals(); }
};

[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRefusals);
    return true;
}();
} // namespace
