#include "HostStress.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

// The careless host against the processor in this process, where the sanitizers see every line of it.
TEST (Stress, CarelessHostInProcess)
{
    KelvoTorvicAudioProcessor processor;
    const auto report = kelvo::test::stressLikeACarelessHost (processor, 1234, 1.0);
    EXPECT_TRUE (report.failure.isEmpty()) << report.failure;
    EXPECT_GT (report.blocks, 1000);
    EXPECT_GT (report.peak, 0.1f);
}
