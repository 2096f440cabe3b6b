// libFuzzer target for the sound stream's reader: whatever the bytes, each coded frame
// read stays inside them and gives register values the chip takes, coding it again
// gives a frame that reads back the same, and an 'S' record is accepted exactly when
// all its frames read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "coding/psg_frames.h"

using namespace trameline;

namespace {

bool Valid(const PsgFrame& f) {
  for (int c = 0; c < 3; ++c)
    if (f.tone[c] == 0 || f.tone[c] > 4095 || f.volume[c] > 15) return false;
  return f.noise <= 31 && (f.mixer & 0xC0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size ? size : 1]);
  std::memcpy(bytes.get(), data, size);
  PsgFrame state;
  state.tone = {1, 1, 1};
  for (std::size_t at = 0; at < size;) {
    const PsgFrame before = state;
    const int n = ReadPsgFrame(bytes.get() + at, size - at, state);
    if (n < 0) {
      if (!(state == before)) std::abort();  // left alone
      break;
    }
    if (n == 0 || static_cast<std::size_t>(n) > size - at || n > LargestCodedPsgFrame) std::abort();
    if (!Valid(state)) std::abort();
    std::uint8_t coded[LargestCodedPsgFrame];
    const int length = CodePsgFrame(before, state, coded);
    PsgFrame again = before;
    if (length < 1 || ReadPsgFrame(coded, static_cast<std::size_t>(length), again) != length ||
        !(again == state))
      std::abort();
    at += static_cast<std::size_t>(n);
  }
  // The same bytes as the frames of an 'S' record.
  std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[size + 1]);
  record[0] = static_cast<std::uint8_t>(SoundKind);
  std::memcpy(record.get() + 1, data, size);
  const bool accepted = SoundRecordProblem(record.get(), size + 1) == nullptr;
  // From the chip's reset state the tone periods may be 0 before a frame sets them.
  PsgFrame fromReset;
  bool readsFromReset = size > 0;
  for (std::size_t at = 0; at < size && readsFromReset;) {
    const int n = ReadPsgFrame(record.get() + 1 + at, size - at, fromReset);
    if (n < 0)
      readsFromReset = false;
    else
      at += static_cast<std::size_t>(n);
  }
  if (accepted != (readsFromReset && size <= static_cast<std::size_t>(LargestSoundPayload)))
    std::abort();
  return 0;
}
