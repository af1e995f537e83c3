// GoogleTest fixture that gives each test fresh library fakes and a fake clock.
#pragma once

#include <gtest/gtest.h>

#include "FakeLibs.h"

namespace fakes {

class FakeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    FakeLibs& libs() { return Libs(); }

private:
    FakeSeams m_seams;  // for the test's whole life, also when it ends at a failed assertion
};

}  // namespace fakes
