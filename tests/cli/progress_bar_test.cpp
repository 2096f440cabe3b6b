#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <string>

namespace trameline {
namespace {

TEST(ProgressBarTest, LineShowsFramesMemoryShareAndTimeLeft) {
  RunProgress p;
  p.rangeStart = 0;
  p.rangeEnd = 100;
  p.frameNumber = 24;  // 25 frames done in 10 s: 75 left take 30 s
  p.framesConverted = 25;
  p.totalPacked = 53751;  // 49.99...% of the CPC's room shows 49
  char text[128];
  ProgressBar::FormatLine(p, 10.0, text, sizeof text);
  EXPECT_EQ(std::string(text),
            "[#######.......................] 25 images  m\u00e9m. CPC 49%  reste 0:30");
}

}  // namespace
}  // namespace trameline
