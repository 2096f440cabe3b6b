/*
 * Checks an error-diffusing pass that turns each colour byte of a work image into 0, 127 or 255
 * and hands the error on to pixels later in stored order. Small tests pin down the divisor, the
 * weights, the quantiser and the clamped addition, often with a picture built so that one wrong
 * step flips one pixel. Larger tests run a plain second implementation on a copy of the same
 * picture and compare whole buffers. The pass works in place, so a test that needs the starting
 * picture copies it first.
 */
#include "image/conversion/dithering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "image/work_image.h"
#include "support/byte_pictures.h"

namespace trameline {
namespace {

using testpictures::Picture;
using testpictures::RandomPicture;
using testpictures::VideoLikePicture;

// The settings of one dithering; kinds outside 1..3 included, which dither nothing.
PictureSettings Dithering(int kind, int level, int matrix) {
  return {
      .ditherKind = static_cast<DitherKind>(kind), .ditherLevel = level, .ditherMatrix = matrix};
}

constexpr int Red = 2, Green = 1, Blue = 0;  // byte of each channel within a pixel

// Addresses a byte by stored row, four bytes to a pixel: with 640 pixels a row, (3, 4, Red) is 4 *
// (640 * 4 + 3) + 2 = 10254. Nothing is range checked, so callers keep x and storedRow inside the
// picture.
std::uint8_t& At(Picture& p, int x, int storedRow, int byte) {
  return p[4 * (WorkWidth * storedRow + x) + byte];
}

// The pass written plainly, one channel at a time, as the dithering is defined.
void ReferenceDither(Picture& picture, int kind, int level, int matrix) {
  // Both tables are indexed by kind - 1, so this function needs a kind of 1 to 3.
  const int k[3] = {16000, 7500, 15000};
  const int a[3][4] = {{70, 30, 50, 10}, {40, 20, 10, 5}, {80, 20, 40, 10}};
  const int l = matrix == 3 ? level / 3 : level;
  // Kind 1 at level 100 gives 16000 / 100 = 160 with the small pattern and 16000 / 33 = 484 with
  // the wide one. Level 0 would divide by zero; the 100000 used instead exceeds the largest
  // product, 80 * 118 = 9440, so all weights become 0.
  const int d = l == 0 ? 100000 : k[kind - 1] / l;
  struct Offset {
    int dx, dy, w;
  };
  const Offset small[] = {{1, 0, 0}, {-1, 1, 1}, {0, 1, 2}, {1, 1, 3}};
  // The wide pattern uses w0 twice, w1 and w2 four times each and w3 not at all. For kind 1 its
  // factors add up to 460 against 160 for the small one, which the level divided by 3 roughly
  // offsets: 460 / 484 against 160 / 160 at level 100.
  const Offset wide[] = {{1, 0, 0}, {2, 0, 2}, {-2, 1, 1}, {-1, 1, 2}, {0, 1, 0},
                         {1, 1, 2}, {2, 1, 1}, {-1, 2, 1}, {0, 2, 2},  {1, 2, 1}};
  const Offset* pattern = matrix == 3 ? wide : small;
  const int count = matrix == 3 ? 10 : 4;
  std::uint8_t* p = picture.data();
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      for (int byte : {Red, Green, Blue}) {
        const int v = p[4 * (WorkWidth * y + x) + byte];
        const int q = v <= 35 ? 0 : v <= 136 ? 127 : 255;
        // Ranges from -118 (137 becomes 255) to 35 (35 becomes 0).
        const int e = v - q;
        int w[4];
        for (int i = 0; i < 4; ++i) w[i] = a[kind - 1][i] * e / d;
        p[4 * (WorkWidth * y + x) + byte] = static_cast<std::uint8_t>(q);
        for (int n = 0; n < count; ++n) {
          const int nx = x + pattern[n].dx, ny = y + pattern[n].dy;
          // No offset has a negative dy, so ny needs no lower check. Without the checks on nx the
          // flat index would run into a neighbouring stored row.
          if (nx < 0 || nx >= WorkWidth || ny >= WorkHeight) continue;
          std::uint8_t& target = p[4 * (WorkWidth * ny + nx) + byte];
          const int sum = target + w[pattern[n].w];
          target = static_cast<std::uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
        }
      }
    }
  }
}

TEST(Dithering, DivisorOfEachKindLevelAndMatrix) {
  struct Case {
    int kind, level, matrix, divisor;
  };
  // Matrix 3 divides the level by 3 first: level 50 gives 16, so kind 2 has 7500 / 16 = 468.
  // Levels 1 and 2 fall to 0 and share the divisor of level 0; level 3 is the first to count.
  const Case cases[] = {{1, 50, 2, 320},   {1, 100, 2, 160}, {2, 100, 2, 75},   {3, 100, 2, 150},
                        {1, 100, 3, 484},  {2, 100, 3, 227}, {3, 100, 3, 454},  {1, 50, 3, 1000},
                        {2, 50, 3, 468},   {3, 50, 3, 937},  {1, 0, 2, 100000}, {2, 1, 3, 100000},
                        {3, 2, 3, 100000}, {1, 3, 3, 16000}};
  for (const Case& c : cases) {
    EXPECT_EQ(DitherDivisor(Dithering(c.kind, c.level, c.matrix)), c.divisor)
        << c.kind << " " << c.level << " " << c.matrix;
  }
}

TEST(Dithering, WeightsAreTruncatedTowardZero) {
  struct Case {
    int error, kind, divisor, w[4];
  };
  // Negative errors tell truncation from rounding down: 70 * -55 / 160 is -24.06 and must give
  // -24, where a floor would give -25.
  const Case cases[] = {{19, 1, 320, {4, 1, 2, 0}},
                        {-55, 1, 160, {-24, -10, -17, -3}},
                        {35, 2, 75, {18, 9, 4, 2}},
                        {-118, 3, 150, {-62, -15, -31, -7}},
                        {-118, 1, 100000, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    ErrorDiffuser diffuser;
    diffuser.ComputeWeights(c.error, static_cast<DitherKind>(c.kind), c.divisor);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(diffuser.weights[i], c.w[i]) << c.error << " w" << i;
  }
}

TEST(Dithering, QuantiserBounds) {
  const int values[] = {0, 35, 36, 136, 137, 255};
  const int levels[] = {0, 0, 127, 127, 255, 255};
  Picture p(WorkBytes, 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(QuantiseChannel(values[i]), levels[i]) << values[i];
    // At level 0 the weights are all 0, so the six pixels cannot disturb one another and each
    // shows the quantiser alone.
    At(p, 10 * i, 50, Green) = static_cast<std::uint8_t>(values[i]);
  }
  DitherWorkImage(p.data(), Dithering(1, 0, 2));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At(p, 10 * i, 50, Green), levels[i]) << values[i];
}

TEST(Dithering, AddClampedSkipsPixelsOutsideThePicture) {
  Picture p(WorkBytes, 100);
  // The last argument numbers the channels red, green, blue, the reverse of the byte order:
  // channel 0 is byte 2 and channel 2 is byte 0.
  ErrorDiffuser::AddClamped(p.data(), 3, 4, 200, 0);
  ErrorDiffuser::AddClamped(p.data(), 3, 4, -50, 2);
  EXPECT_EQ(At(p, 3, 4, Red), 255);
  EXPECT_EQ(At(p, 3, 4, Blue), 50);
  EXPECT_EQ(At(p, 3, 4, Green), 100);
  const Picture before = p;
  // In the flat buffer (640, 0) has the same address as (0, 1), so a missing check on x would
  // change a valid pixel, which the comparison with the copy catches.
  for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, 200}, {-2, 199}}) {
    ErrorDiffuser::AddClamped(p.data(), x, y, 9, 0);
  }
  EXPECT_EQ(p, before);
}

// Pixel (1, 1) receives -3 (clamped at 0), then +10: it holds 10, not 9, so it passes
// w0 = 4 (not 3) to (2, 1), which ends at 36 and becomes 127.
TEST(Dithering, EveryAdditionIsClampedAtOnce) {
  Picture p(WorkBytes, 0);
  // 200 becomes 255 with error -55, so (1, 0) drops to 59 - 24 = 35 and (1, 1) gets the -3. That
  // 35 becomes 0 with error 35, which sends 10 to (1, 1) and 2 to (2, 1). The 112 and 138 end at
  // exactly 127 and pass nothing on.
  const int row0[] = {200, 59, 112, 127}, row1[] = {138, 2, 30};
  for (int x = 0; x < 4; ++x) At(p, x, 0, Red) = static_cast<std::uint8_t>(row0[x]);
  for (int x = 0; x < 3; ++x) At(p, x, 1, Red) = static_cast<std::uint8_t>(row1[x]);
  Picture expected = p;
  ReferenceDither(expected, 1, 100, 2);
  DitherWorkImage(p.data(), Dithering(1, 100, 2));
  EXPECT_EQ(At(p, 2, 1, Red), 127);
  EXPECT_EQ(p, expected);
}

TEST(Dithering, RightmostColumnPassesNothingToTheNextRow) {
  // Error 35 at (639, 0): w0 is 15 (2x2, D = 160) or 5 (3x3, D = 484); (0, 1) would reach
  // 36 if it wrapped round to the start of the next stored row.
  for (int matrix : {2, 3}) {
    Picture p(WorkBytes, 0);
    At(p, 639, 0, Red) = 35;
    At(p, 0, 1, Red) = matrix == 2 ? 30 : 31;
    DitherWorkImage(p.data(), Dithering(1, 100, matrix));
    EXPECT_EQ(At(p, 0, 1, Red), 0) << matrix;
  }
}

TEST(Dithering, TopRowsPassOnlyWithinThePicture) {
  {
    Picture p(WorkBytes, 0);
    At(p, 5, 199, Red) = 35;  // w0 = 15 to the right
    At(p, 6, 199, Red) = 25;
    DitherWorkImage(p.data(), Dithering(1, 100, 2));
    EXPECT_EQ(At(p, 6, 199, Red), 127);
  }
  {
    Picture p(WorkBytes, 0);
    At(p, 5, 198, Red) = 35;  // D = 484: w0 = 5 to (5, 199)
    // 31 + 5 = 36 is the lowest value that becomes 127, so the pixel flips only if the full weight
    // arrives. The offsets two rows on would land in row 200 and are dropped.
    At(p, 5, 199, Red) = 31;
    DitherWorkImage(p.data(), Dithering(1, 100, 3));
    EXPECT_EQ(At(p, 5, 199, Red), 127);
  }
}

TEST(Dithering, ChannelsNeverMix) {
  Picture p(WorkBytes, 0);
  std::mt19937 rng(7);
  for (int i = 0; i < WorkWidth * WorkHeight; ++i)
    p[4 * i + Red] = static_cast<std::uint8_t>(rng());
  for (int matrix : {2, 3}) {
    Picture q = p;
    DitherWorkImage(q.data(), Dithering(3, 100, matrix));
    for (int i = 0; i < WorkWidth * WorkHeight; ++i) {
      // Green and blue start at 0, which quantises to 0 without error, so a nonzero value here
      // could only come from red.
      ASSERT_EQ(q[4 * i + Green], 0) << i;
      ASSERT_EQ(q[4 * i + Blue], 0) << i;
    }
  }
}

TEST(Dithering, ZeroEffectiveLevelOnlyQuantises) {
  struct Case {
    int level, matrix;
  };
  for (const Case c : {Case{0, 2}, Case{1, 3}, Case{2, 3}}) {
    Picture p = VideoLikePicture(3);
    Picture expected = p;
    for (int i = 0; i < WorkWidth * WorkHeight; ++i) {
      for (int byte : {Red, Green, Blue})
        expected[4 * i + byte] = static_cast<std::uint8_t>(QuantiseChannel(p[4 * i + byte]));
    }
    DitherWorkImage(p.data(), Dithering(2, c.level, c.matrix));
    EXPECT_EQ(p, expected) << c.level << " " << c.matrix;
  }
}

TEST(Dithering, LeavesOnlyTheThreeLevels) {
  Picture p = VideoLikePicture(4);
  // Error goes only to pixels not yet visited, so a quantised byte is not touched again and no
  // in-between value can remain.
  DitherWorkImage(p.data(), Dithering(1, 75, 3));
  for (int i = 0; i < WorkWidth * WorkHeight; ++i) {
    for (int byte : {Red, Green, Blue}) {
      const int v = p[4 * i + byte];
      ASSERT_TRUE(v == 0 || v == 127 || v == 255) << i << " " << v;
    }
  }
}

TEST(Dithering, KindOutsideOneToThreeLeavesThePicture) {
  Picture p = RandomPicture(5);
  const Picture before = p;
  DitherWorkImage(p.data(), Dithering(0, 50, 2));
  DitherWorkImage(p.data(), Dithering(4, 50, 2));
  EXPECT_EQ(p, before);
}

// The whole pass, fourth bytes included, equals the plain one for every kind, both
// matrices and a spread of levels, on noise and on video-like pictures in turn.
TEST(Dithering, MatchesThePlainPassExactly) {
  const Picture pictures[] = {RandomPicture(1), VideoLikePicture(2)};
  int turn = 0;
  for (int kind = 1; kind <= 3; ++kind) {
    for (int matrix : {2, 3}) {
      // Seven is an odd number of levels, so the alternation shifts between matrices: each level
      // meets noise with matrix 2 and the video-like picture with matrix 3. An even number would
      // tie each level to one picture.
      for (int level : {0, 1, 2, 7, 50, 61, 100}) {
        const Picture& source = pictures[turn++ % 2];
        Picture expected = source;
        ReferenceDither(expected, kind, level, matrix);
        Picture p = source;
        DitherWorkImage(p.data(), Dithering(kind, level, matrix));
        ASSERT_EQ(p, expected) << "kind " << kind << " matrix " << matrix << " level " << level;
      }
    }
  }
}

TEST(Dithering, SpreadErrorFollowsThePlainPass) {
  // The diffuser's own step functions, used pixel by pixel, give the same picture.
  for (int matrix : {2, 3}) {
    Picture p = VideoLikePicture(9);
    Picture expected = p;
    ReferenceDither(expected, 3, 80, matrix);
    const int divisor = DitherDivisor(Dithering(3, 80, matrix));
    ErrorDiffuser diffuser;
    for (int y = 0; y < WorkHeight; ++y) {
      for (int x = 0; x < WorkWidth; ++x) {
        for (int channel = 0; channel < 3; ++channel) {
          std::uint8_t& v = At(p, x, y, 2 - channel);
          const int q = QuantiseChannel(v);
          // The weights must be taken while v still holds the old value. They stay in the
          // diffuser, where SpreadError picks them up for this channel, so the two calls have to
          // alternate.
          diffuser.ComputeWeights(v - q, static_cast<DitherKind>(3), divisor);
          v = static_cast<std::uint8_t>(q);
          diffuser.SpreadError(p.data(), x, y, channel, matrix);
        }
      }
    }
    EXPECT_EQ(p, expected) << matrix;
  }
}

}  // namespace
}  // namespace trameline
