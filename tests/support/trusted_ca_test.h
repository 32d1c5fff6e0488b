// A table of cases that talk TLS: the tests' CA is made once and trusted by this process before
// the first case, and each case finds it in `ca`.
#pragma once

#include "test_ca.h"

#include <gtest/gtest.h>

template <typename Row>
class TrustedCaTest : public ::testing::TestWithParam<Row>
{
protected:
    static void SetUpTestSuite()
    {
        QString why;
        ca = TestCa::shared(&why);
        ASSERT_NE(ca, nullptr) << why.toStdString();
        ca->trustInThisProcess();
    }

    static inline const TestCa* ca = nullptr;
};
