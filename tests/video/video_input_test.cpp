/*
 * Generates short clips, opens them through the FFmpeg-backed library and compares what is drawn
 * into the work image with the pictures the clips were made from. The path is library, file,
 * stream: a stream decodes its frames in order, and DrawInto scales the current one into a
 * rectangle that may lie partly or wholly outside the image. Tests either call DecodeNext before
 * drawing or let PlaceSourceFrame decode and place the next frame in one step. The fixture shares
 * one clip folder across a suite and gives each test its own cleared work image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/work_image.h"
#include "run/frame_placement.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

using namespace testclips;

// A picture whose every pixel differs from its neighbours and from frame to frame.
void NoiseFill(int frame, std::uint8_t* bgr, int width, int height) {
  // The seed depends on the frame number alone (12345 for frame 0, 13322 for frame 1), so a test
  // can regenerate the same noise as its expected picture.
  std::uint32_t v = 12345u + 977u * static_cast<std::uint32_t>(frame);
  for (int i = 0; i < width * height * 3; ++i) {
    v = v * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after very short
    // periods.
    bgr[i] = static_cast<std::uint8_t>(v >> 24);
  }
}

// Four quadrants: blue, green / red, white (top left, top right / bottom left, right).
constexpr std::uint8_t QuadrantBgr[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
void QuadrantFill(int, std::uint8_t* bgr, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The bottom half adds 2 and the right half adds 1: in a 320x240 picture, (200, 50) gives 0
      // + 1, green, and (200, 120) gives 2 + 1, white.
      const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
      std::copy_n(QuadrantBgr[q], 3, bgr + 3 * (y * width + x));
    }
}

// Picture pixel (x, y) of the WorkImage, blue first.
const std::uint8_t* WorkPixel(const WorkImage& work, int x, int y) {
  // Points at four bytes: blue, green, red and a fourth that the tests expect to be 0 after
  // drawing. The coordinates are not checked here, so callers must stay inside the image.
  return work.bits + PixelOffset(x, y);
}

class VideoInputTest : public ::testing::Test {
 protected:
  // The derived CodedClipTest inherits this pair, so it runs once for each suite on the same
  // static pointer. That works because suites run one after another and the teardown resets it.
  static void SetUpTestSuite() { dir = new TempFolder(); }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(dir->path().empty());
    // Cleared to 0 so that a pixel nobody draws reads as black with a zero fourth byte.
    std::fill(std::begin(work->bits), std::end(work->bits), 0);
  }

  // Opens the file and its index-th video stream (both null-checked by the caller).
  std::unique_ptr<VideoStream> OpenStream(const std::string& path, int index = 0) {
    // The file is kept in the fixture so that it outlives this call and stays open while the test
    // uses the stream. A later call replaces it.
    file = library->Open(path);
    return file ? file->OpenVideoStream(index) : nullptr;
  }

  // Grey level of the middle pixel (mean of blue, green, red).
  int MiddleGrey() const {
    // (320, 100) is the centre of the 640x200 image, so this is meaningful once a picture has been
    // drawn over that point.
    const std::uint8_t* p = WorkPixel(*work, 320, 100);
    return (p[0] + p[1] + p[2]) / 3;
  }

  static TempFolder* dir;
  // Members are destroyed in reverse order, so the file is released before the library that opened
  // it.
  std::unique_ptr<VideoLibrary> library = MakeFfmpegVideoLibrary();
  std::unique_ptr<VideoFile> file;
  std::unique_ptr<WorkImage> work = std::make_unique<WorkImage>();
};
TempFolder* VideoInputTest::dir = nullptr;

TEST_F(VideoInputTest, UncompressedFrameOfTheRectangleSizeArrivesPixelForPixel) {
  constexpr int frames = 3;
  const std::string path = MakeRawClip(dir->path(), "raw.avi", 640, 200, frames, NoiseFill);
  ASSERT_NE(path, "");
  auto stream = OpenStream(path);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->FirstSample(), 0);
  EXPECT_EQ(stream->Length(), frames);
  EXPECT_EQ(stream->Format().width, 640);
  EXPECT_EQ(stream->Format().height, 200);
  const ConversionSettings cpcSize;
  for (int j = 0; j < frames; ++j) {
    // This call decodes the next frame itself, which is why the loop has no DecodeNext; after
    // three rounds the stream is at its end, as the last check confirms.
    PlaceSourceFrame(*stream, stream->Format(), work->bits, cpcSize);
    const std::vector<std::uint8_t> source = DrawFrame(NoiseFill, j, 640, 200);
    // Mismatches are counted so that a bad frame gives one failure message instead of up to
    // 128000.
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::uint8_t* p = WorkPixel(*work, x, y);
        const std::uint8_t* s = &source[3 * (y * 640 + x)];
        wrong += p[0] != s[0] || p[1] != s[1] || p[2] != s[2] || p[3] != 0;
      }
    EXPECT_EQ(wrong, 0) << "frame " << j;
  }
  EXPECT_FALSE(stream->DecodeNext());
}

TEST_F(VideoInputTest, RectangleBeyondThePictureKeepsOnlyItsVisiblePart) {
  const std::string path = MakeRawClip(dir->path(), "raw1.avi", 640, 200, 1, NoiseFill);
  ASSERT_NE(path, "");
  auto stream = OpenStream(path);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->DecodeNext());
  const std::vector<std::uint8_t> source = DrawFrame(NoiseFill, 0, 640, 200);

  // The rectangle spans x from -10 to 629 and y from -5 to 194. Work pixel (0, 0) therefore shows
  // source pixel (10, 5), and the last 10 columns and 5 rows stay undrawn.
  stream->DrawInto(work->bits, -10, -5, 640, 200);
  int wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint8_t* p = WorkPixel(*work, x, y);
      if (x >= 630 || y >= 195) {
        wrong += p[0] || p[1] || p[2] || p[3];  // outside the rectangle: untouched
      } else {
        const std::uint8_t* s = &source[3 * ((y + 5) * 640 + x + 10)];
        wrong += p[0] != s[0] || p[1] != s[1] || p[2] != s[2] || p[3] != 0;
      }
    }
  EXPECT_EQ(wrong, 0);

  // Wholly outside, or empty: nothing is drawn.
  std::fill(std::begin(work->bits), std::end(work->bits), 0);
  // The four calls start just past the right edge, end just before the left edge, start just below
  // the last row, and have zero width.
  stream->DrawInto(work->bits, 640, 0, 100, 100);
  stream->DrawInto(work->bits, -100, 0, 100, 100);
  stream->DrawInto(work->bits, 0, 200, 640, 10);
  stream->DrawInto(work->bits, 0, 0, 0, 200);
  EXPECT_TRUE(std::all_of(std::begin(work->bits), std::end(work->bits),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(VideoInputTest, ScaledPictureIsUprightAndSurroundedByBlack) {
  const std::string path = MakeRawClip(dir->path(), "quad.avi", 320, 240, 2, QuadrantFill);
  ASSERT_NE(path, "");
  auto stream = OpenStream(path);
  ASSERT_TRUE(stream);
  // A difference of 8 per channel is accepted because scaling may round or blend; the fourth byte
  // must still be exactly 0.
  auto near = [](const std::uint8_t* p, const std::uint8_t* bgr) {
    return std::abs(p[0] - bgr[0]) <= 8 && std::abs(p[1] - bgr[1]) <= 8 &&
           std::abs(p[2] - bgr[2]) <= 8 && p[3] == 0;
  };
  // Stretched to the whole picture.
  PlaceSourceFrame(*stream, stream->Format(), work->bits, ConversionSettings{});
  // The quadrants meet at (320, 100), far from these four points. A picture drawn upside down
  // would swap blue with red and green with white.
  EXPECT_TRUE(near(WorkPixel(*work, 100, 20), QuadrantBgr[0]));
  EXPECT_TRUE(near(WorkPixel(*work, 600, 20), QuadrantBgr[1]));
  EXPECT_TRUE(near(WorkPixel(*work, 100, 180), QuadrantBgr[2]));
  EXPECT_TRUE(near(WorkPixel(*work, 600, 180), QuadrantBgr[3]));
  // "Taille d'origine": 320 x 120 at (160, 40), black around it.
  ConversionSettings original;
  original.originalSize = true;
  PlaceSourceFrame(*stream, stream->Format(), work->bits, original);
  const std::uint8_t black[3] = {0, 0, 0};
  // The rectangle covers x 160 to 479 and y 40 to 159. The colour samples lie 5 to 10 pixels
  // inside it and the black ones about 10 outside, so a small shift of the rectangle is noticed.
  EXPECT_TRUE(near(WorkPixel(*work, 170, 45), QuadrantBgr[0]));
  EXPECT_TRUE(near(WorkPixel(*work, 470, 45), QuadrantBgr[1]));
  EXPECT_TRUE(near(WorkPixel(*work, 170, 155), QuadrantBgr[2]));
  EXPECT_TRUE(near(WorkPixel(*work, 470, 155), QuadrantBgr[3]));
  EXPECT_TRUE(near(WorkPixel(*work, 150, 100), black));
  EXPECT_TRUE(near(WorkPixel(*work, 490, 100), black));
  EXPECT_TRUE(near(WorkPixel(*work, 320, 30), black));
  EXPECT_TRUE(near(WorkPixel(*work, 320, 170), black));
}

// A coded (YUV) picture scaled into rectangles whose width is no multiple of 16: the
// scaler's vector stores must not reach the pixels beside the rectangle, and every
// fourth byte inside it stays 0.
TEST_F(VideoInputTest, CodedPictureScaledIntoOddRectanglesTouchesNothingBeside) {
  const std::string path =
      MakeCodedClip(dir->path(), "odd.avi", 320, 240, 2, QuadrantFill, "-c:v mpeg4 -q:v 2");
  ASSERT_NE(path, "");
  auto stream = OpenStream(path);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->DecodeNext());
  // None of the widths fills whole groups of 16: 500 = 31 * 16 + 4, 333 = 20 * 16 + 13 and 37 = 2
  // * 16 + 5. The left edges are unaligned too.
  const struct { int x, y, w, h; } rects[] = {{70, 10, 500, 150}, {3, 7, 333, 101}, {1, 1, 37, 5}};
  for (const auto& r : rects) {
    // A filler other than 0 is needed here, since a stray store of black or of a zero fourth byte
    // would not show on a cleared image.
    std::fill(std::begin(work->bits), std::end(work->bits), 0xA5);
    stream->DrawInto(work->bits, r.x, r.y, r.w, r.h);
    for (int y = 0; y < WorkHeight; ++y)
      for (int x = 0; x < WorkWidth; ++x) {
        const std::uint8_t* p = WorkPixel(*work, x, y);
        const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        if (inside) {
          ASSERT_EQ(p[3], 0) << x << "," << y << " in " << r.w << "x" << r.h;
        } else {
          ASSERT_TRUE(p[0] == 0xA5 && p[1] == 0xA5 && p[2] == 0xA5 && p[3] == 0xA5)
              << x << "," << y << " beside " << r.w << "x" << r.h;
        }
      }
    // The top-left quadrant's blue reaches the rectangle's corner.
    const std::uint8_t* corner = WorkPixel(*work, r.x + r.w / 8, r.y + r.h / 8);
    EXPECT_GT(corner[0], 200) << r.w;
    EXPECT_LT(corner[2], 60) << r.w;
  }
}

// So wide that the scaled rectangle (160000 x 200) is not made whole: the visible middle
// is scaled from the part of the picture it shows.
TEST_F(VideoInputTest, HugeRectangleShowsTheMiddleOfThePicture) {
  const std::string path = MakeRawClip(dir->path(), "wide.avi", 4000, 10, 1, QuadrantFill);
  ASSERT_NE(path, "");
  auto stream = OpenStream(path);
  ASSERT_TRUE(stream);
  ConversionSettings upper;
  upper.keepRatioUpper = true;
  PlaceSourceFrame(*stream, stream->Format(), work->bits, upper);
  // Source columns 1992..2007 straddle the quadrants' edge at 2000.
  auto is = [&](int x, int y, int q) {
    const std::uint8_t* p = WorkPixel(*work, x, y);
    return p[0] == QuadrantBgr[q][0] && p[1] == QuadrantBgr[q][1] && p[2] == QuadrantBgr[q][2] &&
           p[3] == 0;
  };
  // Each source column is 160000 / 4000 = 40 pixels wide, so the 640 visible ones show 16 columns
  // and the edge at 2000 falls on x = 320. The corners lie well inside flat colour, so an exact
  // match can be required.
  EXPECT_TRUE(is(0, 0, 0));
  EXPECT_TRUE(is(639, 0, 1));
  EXPECT_TRUE(is(0, 199, 2));
  EXPECT_TRUE(is(639, 199, 3));
}

// Pictures at their own size far larger than the WorkImage (8K, 8000x8000): the middle
// of the picture is scaled and shown, not left black.
TEST_F(VideoInputTest, VeryLargePicturesAtTheirOwnSizeShowTheirMiddle) {
  struct Case {
    const char* name;
    int width, height;
    const char* pixelFormat;
  };
  // One planar YUV picture and one packed RGB picture, so both kinds of source format are scaled
  // at this size.
  const Case cases[] = {{"8k.mkv", 7680, 4320, "yuv420p"}, {"8000.mkv", 8000, 8000, "bgr0"}};
  for (const Case& c : cases) {
    // A checkerboard of 40-pixel squares, grey 20 and 230, square (0, 0) dark.
    const std::string path = dir->File(c.name);
    // The pattern is computed with one pixel per square (192x108 for 7680x4320) and enlarged 40
    // times by nearest neighbour, which keeps the edges sharp. The ffv1 codec is lossless, so
    // coding does not blur them either.
    const std::string squares = std::to_string(c.width / 40) + "x" + std::to_string(c.height / 40);
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i \"nullsrc=s=" + squares +
                          ":d=0.04,format=gray,geq=lum='if(mod(X+Y\\,2)\\,230\\,20)',scale=" +
                          std::to_string(c.width) + ":" + std::to_string(c.height) +
                          ":flags=neighbor\" -frames:v 1 -c:v ffv1 -pix_fmt " + c.pixelFormat +
                          " '" + path + "'"))
        << c.name;
    auto stream = OpenStream(path);
    ASSERT_TRUE(stream) << c.name;
    ASSERT_EQ(stream->Format().width, c.width);
    ConversionSettings original;
    original.originalSize = true;
    PlaceSourceFrame(*stream, stream->Format(), work->bits, original);
    // The picture's column x - left and rows 2 (y - top) and the one below it.
    const int left = (WorkWidth - c.width) >> 1, top = (WorkHeight - (c.height >> 1)) >> 1;
    int checked = 0, wrong = 0;
    for (int y = 0; y < WorkHeight; ++y)
      for (int x = 0; x < WorkWidth; ++x) {
        const int sx = x - left, sy = 2 * (y - top);
        // Two pixels on either side of a square's edge are skipped, because scaling and shared
        // chroma may mix the neighbouring greys there.
        if (sx % 40 < 2 || sx % 40 > 37 || sy % 40 < 2 || sy % 40 > 37) continue;  // edges
        const int expected = (sx / 40 + sy / 40) % 2 ? 230 : 20;
        const std::uint8_t* p = WorkPixel(*work, x, y);
        ++checked;
        if (std::abs((p[0] + p[1] + p[2]) / 3 - expected) > 20) ++wrong;
      }
    // Guards against a loop that skips nearly everything: 576 of 640 columns and 180 of 200 rows
    // pass the edge test, which makes 103680 pixels.
    EXPECT_GT(checked, 100000) << c.name;
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

// One case of the parameterised test. The extension in name also tells the ffmpeg tool which
// container to write.
struct CodedClip {
  const char* name;
  const char* options;
  const char* encoder;  // needed in the ffmpeg tool
};

class CodedClipTest : public VideoInputTest, public ::testing::WithParamInterface<CodedClip> {};

TEST_P(CodedClipTest, GivesEveryFrameInOrder) {
  const CodedClip& c = GetParam();
  // An ffmpeg build may lack an encoder such as libx264; that case is skipped, since it says
  // nothing about the reader.
  if (!HasEncoder(c.encoder)) GTEST_SKIP() << "ffmpeg has no " << c.encoder;
  constexpr int frames = 30;
  const std::string path =
      MakeCodedClip(dir->path(), c.name, 160, 120, frames, GreyLevelFill(), c.options);
  ASSERT_NE(path, "");
  auto stream = OpenStream(path);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->FirstSample(), 0);
  EXPECT_EQ(stream->Length(), frames);
  EXPECT_EQ(stream->Format().width, 160);
  EXPECT_EQ(stream->Format().height, 120);
  // With -bf, frames are stored in a different order from the one they are shown in, and the
  // decoder holds some back until the input ends. Matching the grey level of each frame catches
  // both a wrong order and lost final frames.
  for (int j = 0; j < frames; ++j) {
    ASSERT_TRUE(stream->DecodeNext()) << "frame " << j;
    // Stretching 160x120 over the whole image puts the picture's centre where MiddleGrey samples.
    stream->DrawInto(work->bits, 0, 0, 640, 200);
    EXPECT_NEAR(MiddleGrey(), FrameLevel(j), 4) << "frame " << j;
  }
  EXPECT_FALSE(stream->DecodeNext());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CodedClipTest,
    ::testing::Values(CodedClip{"mjpeg.avi", "-c:v mjpeg -q:v 2", "mjpeg"},
                      CodedClip{"mpeg4.avi", "-c:v mpeg4 -bf 2 -q:v 2", "mpeg4"},
                      CodedClip{"mpeg4.mp4", "-c:v mpeg4 -bf 2 -q:v 2", "mpeg4"},
                      // Matroska does not give the number of frames: it is counted.
                      CodedClip{"h264.mkv", "-c:v libx264 -bf 3 -preset veryfast -pix_fmt yuv420p",
                                "libx264"},
                      CodedClip{"ffv1.mkv", "-c:v ffv1", "ffv1"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores. Keeping the extension, as in
      // mpeg4_avi and mpeg4_mp4, keeps the names distinct.
      std::string n = info.param.name;
      std::replace(n.begin(), n.end(), '.', '_');
      return n;
    });

TEST_F(VideoInputTest, TwoVideoStreamsAreReadOneByOne) {
  // Shifts the grey levels by ten frames, so the first picture of the second stream differs from
  // that of the first and a mix-up of streams is visible.
  const FrameFill later = [](int frame, std::uint8_t* bgr, int w, int h) {
    GreyLevelFill()(frame + 10, bgr, w, h);
  };
  const std::string a =
      MakeCodedClip(dir->path(), "a.avi", 160, 120, 12, GreyLevelFill(), "-c:v mjpeg -q:v 2");
  const std::string b =
      MakeCodedClip(dir->path(), "b.avi", 96, 64, 7, later, "-c:v mpeg4 -bf 2 -q:v 2");
  ASSERT_NE(a, "");
  ASSERT_NE(b, "");
  const std::string path = MakeTwoStreamClip(dir->path(), "two.avi", a, b);
  ASSERT_NE(path, "");
  file = library->Open(path);
  ASSERT_TRUE(file);
  struct Expected {
    int width, height, length, firstLevel;
  };
  const Expected expected[2] = {{160, 120, 12, FrameLevel(0)}, {96, 64, 7, FrameLevel(10)}};
  for (int i = 0; i < 2; ++i) {
    // Both streams come from the same open file. The first is dropped after a single frame, so the
    // second must still start at its own first picture.
    auto stream = file->OpenVideoStream(i);
    ASSERT_TRUE(stream) << "stream " << i;
    EXPECT_EQ(stream->Format().width, expected[i].width);
    EXPECT_EQ(stream->Format().height, expected[i].height);
    EXPECT_EQ(stream->Length(), expected[i].length);
    ASSERT_TRUE(stream->DecodeNext());
    stream->DrawInto(work->bits, 0, 0, 640, 200);
    EXPECT_NEAR(MiddleGrey(), expected[i].firstLevel, 4);
  }
  // An index past the last stream or below 0 yields a null stream.
  EXPECT_FALSE(file->OpenVideoStream(2));
  EXPECT_FALSE(file->OpenVideoStream(-1));
}

// Truncated or damaged files decode what they can; the rest keeps the last picture.
TEST_F(VideoInputTest, TruncatedAndDamagedFilesDecodeWhatTheyCan) {
  constexpr int frames = 40;
  const std::string whole = MakeCodedClip(dir->path(), "long.avi", 160, 120, frames,
                                          GreyLevelFill(), "-c:v mpeg4 -bf 2 -q:v 2");
  const std::string counted = MakeCodedClip(dir->path(), "long.mkv", 160, 120, frames,
                                            GreyLevelFill(), "-c:v mjpeg -q:v 2");
  ASSERT_NE(whole, "");
  ASSERT_NE(counted, "");
  // The two containers cover both ways of getting the length: for Matroska the frames have to be
  // counted.
  for (const std::string& source : {whole, counted}) {
    const auto size = std::filesystem::file_size(source);
    const std::string cut = MakeTruncatedCopy(source, dir->path(), "cut", size / 2);
    ASSERT_NE(cut, "");
    auto stream = OpenStream(cut);
    ASSERT_TRUE(stream) << source;
    int decoded = 0;
    // Running 5 steps past the reported length also exercises drawing after DecodeNext has
    // returned false.
    for (int j = 0; j < stream->Length() + 5; ++j) {
      decoded += stream->DecodeNext();
      // This rectangle overhangs the image by 20 pixels on all four sides, so clipping is
      // exercised on each edge as well.
      stream->DrawInto(work->bits, -20, -20, 680, 240);
    }
    EXPECT_GT(decoded, 0) << source;
    // Half the file is gone, so fewer than the original 40 frames may decode, however many the
    // header announces.
    EXPECT_LT(decoded, frames) << source;

    // Garbage in the middle of the data.
    const std::string damaged = MakeTruncatedCopy(source, dir->path(), "damaged", size);
    {
      // Opening for both input and output keeps the existing contents, so just the 3000 bytes at
      // the middle are overwritten. The enclosing block closes the file, and so flushes it, before
      // the library opens it.
      std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(size / 2));
      std::uint32_t v = 7;
      for (int i = 0; i < 3000; ++i) {
        v = v * 1664525u + 1013904223u;
        f.put(static_cast<char>(v >> 24));
      }
    }
    stream = OpenStream(damaged);
    ASSERT_TRUE(stream) << source;
    // No picture is compared here, since what garbage decodes to is up to the codec; the loop
    // passes if each call returns.
    for (int j = 0; j < stream->Length() + 5; ++j)
      PlaceSourceFrame(*stream, stream->Format(), work->bits, ConversionSettings{});

    // Too short for any header.
    const std::string stub = MakeTruncatedCopy(source, dir->path(), "stub", 64);
    ASSERT_NE(stub, "");
    // OpenStream gives null both when the file is refused and when it has no usable stream, so
    // either outcome satisfies this check.
    EXPECT_FALSE(OpenStream(stub)) << source;
  }
}

TEST_F(VideoInputTest, FilesWithoutVideoGiveNoStream) {
  // Contents decide, not the extension: text named .avi is refused just like text named .txt.
  EXPECT_FALSE(library->Open(MakeTextFile(dir->path(), "notes.avi")));
  EXPECT_FALSE(library->Open(MakeTextFile(dir->path(), "notes.txt")));
  EXPECT_FALSE(library->Open(dir->File("missing.avi")));
  EXPECT_FALSE(library->Open(dir->path()));  // a folder
  const std::string sound = MakeSoundFile(dir->path(), "tone.wav");
  ASSERT_NE(sound, "");
  file = library->Open(sound);
  // A sound file does open, unlike the cases above; the absence of video shows up when a stream is
  // requested.
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->OpenVideoStream(0));
}

}  // namespace
}  // namespace trameline
