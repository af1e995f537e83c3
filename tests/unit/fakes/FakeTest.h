// GoogleTest fixture that gives each test fresh library fakes and a fake clock.
#pragma once

#include <gtest/gtest.h>

#include "FakeLibs.h"

namespace fakes {

class FakeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Uninstall(); }
    FakeLibs& libs() { return Libs(); }
};

}  // namespace fakes
