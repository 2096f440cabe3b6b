#pragma once
// The sound of a run with sound, played through Qt Multimedia while "Rejouer" shows its
// images from its first one on: the banks' frames rendered by the chip emulation into memory and
// fed to the default audio output. Without a sound in the banks or an audio output, nothing plays.
#include <QBuffer>
#include <QByteArray>
#include <memory>
#include <string>

class QAudioSink;

namespace trameline {

class ReplaySound {
 public:
  ReplaySound();
  ~ReplaySound();
  // Makes the sound of <destPath>'s banks ready to play from its start (stopping any
  // before); false when there is none to play.
  bool Prepare(const std::string& destPath);
  // Starts the sound made ready, when there is one: as the replay shows its first image.
  void Play();
  void Stop();

 private:
  QByteArray pcm_;
  QBuffer buffer_;
  std::unique_ptr<QAudioSink> sink_;
};

}  // namespace trameline
