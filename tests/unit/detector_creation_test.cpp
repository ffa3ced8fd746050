#include <gtest/gtest.h>

#include "TErrorHandler.h"
#include "TProbeManager.h"

// A line that never answers: the detector's own failure comes back and no
// probe is left behind, whichever detection label was used.
TEST(DetectorCreation, SilentLineGivesTheDetectorsCodeAndLeavesNoProbe) {
    for (const char *label : {"QV-Any", "QL-Any"}) {
        TErrorHandler errors;
        TProbeManager manager(&errors);
        TProbeBase *handle = reinterpret_cast<TProbeBase *>(0x1234);
        EXPECT_EQ(manager.CreateAndInitialize("p", handle, "SIMULATED", label), 9) << label;
        EXPECT_EQ(manager.Count(), 0u) << label;
        EXPECT_EQ(handle, reinterpret_cast<TProbeBase *>(0x1234)) << label;
    }
}

TEST(DetectorCreation, ConnectionNamingNothingIsRefusedBeforeDetection) {
    TErrorHandler errors;
    TProbeManager manager(&errors);
    TProbeBase *handle = nullptr;
    EXPECT_EQ(manager.CreateAndInitialize("p", handle, "nowhere", "QV-Any"), 20);
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_EQ(handle, nullptr);
}
