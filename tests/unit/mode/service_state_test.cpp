// The service control manager read for real (under Wine): a service that is there and one that is not.
#include <gtest/gtest.h>

#include "ServiceState.h"

namespace {

TEST(ServiceManager, ReadsAnInstalledServiceAndTellsAMissingOneApart) {
    // The RPC service is installed on every Windows and in every Wine prefix.
    const ServiceReading rpc = fnReadService("RpcSs");
    ASSERT_EQ(rpc.found, ServiceFound::kRead) << fnDescribeServiceReading(rpc);
    EXPECT_GE(rpc.state, kServiceStopped);
    EXPECT_LE(rpc.state, 7u);
    EXPECT_LE(rpc.startType, kServiceDisabled);

    const ServiceReading missing = fnReadService("HalvernikNoSuchService");
    EXPECT_EQ(missing.found, ServiceFound::kNotInstalled);
    EXPECT_EQ(missing.error, kNoSuchService);
    EXPECT_EQ(fnDescribeServiceReading(missing), "not installed (error 1060)");
}

}  // namespace
