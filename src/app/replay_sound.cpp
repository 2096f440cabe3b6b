/*
 * Prepare renders the banks' sound frames to 16-bit mono samples held in memory, so that Play only
 * has to start the output, which then reads them through the buffer.
 */
#include "app/replay_sound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <vector>

#include "coding/psg_chip.h"
#include "run/replay.h"

namespace trameline {
namespace {

constexpr int SampleRate = 44100;

}  // namespace

ReplaySound::ReplaySound() = default;

ReplaySound::~ReplaySound() {
  Stop();
}

void ReplaySound::Stop() {
  // The sink reads from the buffer, so it is stopped and freed before the buffer closes under it.
  if (sink_) sink_->stop();
  sink_.reset();
  buffer_.close();
}

bool ReplaySound::Prepare(const std::string& destPath) {
  Stop();
  const std::vector<PsgFrame> frames = ReadRunSound(destPath);
  if (frames.empty()) return false;
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (output.isNull()) return false;
  QAudioFormat format;
  format.setSampleRate(SampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!output.isFormatSupported(format)) return false;
  // On the CPC's clock, as the replay shows the pictures.
  const std::vector<std::int16_t> samples = RenderPsgFrames(frames, SampleRate, CpcPsgFrameUs);
  // A deep copy, since samples ends with this call; one second takes 44100 × 2 = 88200 bytes.
  pcm_ = QByteArray(reinterpret_cast<const char*>(samples.data()),
                    static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
  buffer_.setData(pcm_);
  if (!buffer_.open(QIODevice::ReadOnly)) return false;
  sink_ = std::make_unique<QAudioSink>(output, format);
  return true;
}

void ReplaySound::Play() {
  // While the sound plays, a second call changes nothing.
  if (sink_ && sink_->state() == QAudio::StoppedState) sink_->start(&buffer_);
}

}  // namespace trameline
