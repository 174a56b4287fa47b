#include "src/game/startup/fps.h"

#include <gtest/gtest.h>

using bm::game::FrameRateSampler;

TEST(FrameRateMeter, RateMinimumAndRingOfThirty) {
    FrameRateSampler s;
    s.frame(50); // first interval counts from the start
    EXPECT_EQ(s.frameRateText(), "FPS: 20(min: 20)");
    s.frame(50 + 1000.0 / 60);
    EXPECT_EQ(s.frameRateText(), "FPS: 60(min: 20)");
    s.frame(50 + 1000.0 / 60); // 0 ms: readout unchanged
    EXPECT_EQ(s.frameRateText(), "FPS: 60(min: 20)");
    double t = 50 + 1000.0 / 60;
    for (int i = 0; i < 29; ++i)
        s.frame(t += 10); // the slow first sample is overwritten by the 30th
    EXPECT_EQ(s.frameRateText(), "FPS: 100(min: 60)");
    s.frame(t += 10);
    EXPECT_EQ(s.frameRateText(), "FPS: 100(min: 100)");
}

TEST(FrameRateMeter, MemoryIsMillionsOfBytesUnrounded) {
    EXPECT_EQ(FrameRateSampler::memoryText(12345678), "Mem: 12.345678 mb");
    EXPECT_EQ(FrameRateSampler::memoryText(0), "Mem: 0 mb");
}
