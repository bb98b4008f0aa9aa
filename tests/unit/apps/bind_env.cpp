// Every test of this folder runs on the bound whole, as the programs do.
#include "apps/bind.h"

#include <gtest/gtest.h>

namespace {

struct Bound : ::testing::Environment {
    void SetUp() override { vmboard_bind(); }
};

const auto *const g_bound = ::testing::AddGlobalTestEnvironment(new Bound);

} // namespace
