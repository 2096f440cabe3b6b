#pragma once
// The sound of a run with sound, played through Qt Multimedia while "Rejouer" shows its
// images: the banks' frames rendered by the chip emulation into memory and fed to the
// default audio output. Without a sound in the banks or an audio output, nothing plays.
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
  // Starts the sound of <destPath>'s banks from its start (stopping any before); false
  // when there is none to play.
  bool Start(const std::string& destPath);
  void Stop();

 private:
  QByteArray pcm_;
  QBuffer buffer_;
  std::unique_ptr<QAudioSink> sink_;
};

}  // namespace trameline
