// The inks of a clip chosen on a sample that the decoder could not give: the choice is
// given up, says why, and the pens stay.
#include "run/clip_inks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "run/run_glyphs.h"
#include "run/scene_inks.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

// The real video input, whose decoder stops giving pictures after `good` samples and
// then, when `memory` is set, says that it ran short of memory (as FFmpeg's does under
// a memory limit).
struct Failure {
  int good = 0;
  bool memory = false;
  bool failed = false;
};

class FailingStream : public VideoStream {
 public:
  FailingStream(std::unique_ptr<VideoStream> inner, Failure& failure)
      : inner_(std::move(inner)), failure_(failure) {}
  int FirstSample() const override { return inner_->FirstSample(); }
  int Length() const override { return inner_->Length(); }
  FrameFormat Format() const override { return inner_->Format(); }
  bool DecodeNext() override {
    if (decoded_++ >= failure_.good) {
      failure_.failed = true;
      return false;
    }
    return inner_->DecodeNext();
  }
  void DrawInto(std::uint8_t* bits, int x, int y, int w, int h) override {
    inner_->DrawInto(bits, x, y, w, h);
  }

 private:
  std::unique_ptr<VideoStream> inner_;
  Failure& failure_;
  int decoded_ = 0;
};

class FailingFile : public VideoFile {
 public:
  FailingFile(std::unique_ptr<VideoFile> inner, Failure& failure)
      : inner_(std::move(inner)), failure_(failure) {}
  std::unique_ptr<VideoStream> OpenVideoStream(int index) override {
    auto stream = inner_->OpenVideoStream(index);
    if (!stream) return nullptr;
    return std::make_unique<FailingStream>(std::move(stream), failure_);
  }

 private:
  std::unique_ptr<VideoFile> inner_;
  Failure& failure_;
};

class FailingLibrary : public VideoLibrary {
 public:
  explicit FailingLibrary(Failure failure) : failure_(failure) {}
  std::unique_ptr<VideoFile> Open(const std::string& path) override {
    auto file = inner_->Open(path);
    if (!file) return nullptr;
    return std::make_unique<FailingFile>(std::move(file), failure_);
  }
  bool OutOfMemory() const override { return failure_.memory && failure_.failed; }
  void ClearOutOfMemory() override { failure_.failed = false; }

 private:
  Failure failure_;
  std::unique_ptr<VideoLibrary> inner_ = MakeFfmpegVideoLibrary();
};

TEST(ClipInksTest, ASampleTheDecoderCouldNotGiveKeepsThePensAndSaysWhy) {
  TempFolder dir;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "clip.avi", 64, 40, 12, testclips::BlockNoiseFill(3));
  ASSERT_FALSE(clip.empty());
  struct Case {
    const char* why;
    Failure failure;
    bool sampled;
    bool outOfMemory;
    const char* line;  // the window's, its start
  };
  const Case cases[] = {
      {"every picture decoded", {100, false}, true, false, "Encres auto : "},
      {"no picture decoded", {0, false}, false, false, "Encres auto : aucune image"},
      {"no picture decoded, memory short", {0, true}, false, true, "Encres auto : mémoire"},
      {"memory short half-way", {6, true}, false, true, "Encres auto : mémoire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FailingLibrary video(c.failure);
    ClipInksRequest request;
    request.sourcePath = clip;
    request.settings.screenMode = 1;
    request.current.SetPenInk(0, 26);
    for (const GlyphChoice glyphs : {GlyphChoice::Rule, GlyphChoice::Learned}) {
      request.glyphs = glyphs;
      const ClipInks inks = ChooseClipInks(video, request);
      EXPECT_EQ(inks.sampled, c.sampled);
      EXPECT_EQ(inks.outOfMemory, c.outOfMemory);
      EXPECT_EQ(ClipInksLine(inks, 1).rfind(c.line, 0), 0u) << ClipInksLine(inks, 1);
      if (!c.sampled) {
        EXPECT_EQ(inks.pictures, 0);
        EXPECT_EQ(std::memcmp(inks.choice.penInks, request.current.penInks, PenCount), 0);
      }
    }
    // Inks per scene read every frame of the range: short of memory, no scene.
    const SceneInks scenes = ChooseSceneInks(video, request);
    EXPECT_EQ(scenes.outOfMemory, c.outOfMemory);
    if (c.sampled) {
      EXPECT_TRUE(scenes.sampled);
    }
    if (c.outOfMemory) {
      EXPECT_FALSE(scenes.sampled);
      EXPECT_TRUE(scenes.scenes.empty());
    }

    // A learned table from the same sample: none, and the log says why.
    auto state = std::make_unique<ConverterState>();
    state->settings.sourcePath = clip;
    testhost::RecordingHost host(*state);
    EXPECT_EQ(LearnRunGlyphs(*state, host, video), c.sampled);
    EXPECT_EQ(state->glyphs.learned, c.sampled);
    if (c.outOfMemory) {
      EXPECT_EQ(host.LinesStartingWith("Motifs appris du film : mémoire insuffisante").size(), 1u);
    }
  }
}

}  // namespace
}  // namespace trameline
