/*
 * Checks that a freshly built detection window starts with its default names and setup mode 2.
 */
#include "support/TestSupport.h"
#include "ui/Detect.h"

class WindowSmokeTest : public KelvaraTest {};

TEST_F(WindowSmokeTest, ConstructsWithDefaults)
{
    TfrmDetect w;
    EXPECT_EQ(w.FDisplayName, "Orvenna Kelvara");
    EXPECT_EQ(w.FDeviceName, "Kelvara Port for Orvenna");
    EXPECT_EQ(w.FSetupMode, 2);
}
