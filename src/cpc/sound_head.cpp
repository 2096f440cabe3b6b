#include "cpc/sound_head.h"

#include <cstring>

#include "coding/psg_frames.h"
#include "cpc/bank_writer.h"
#include "cpc/sound_block.h"

namespace trameline {
namespace {

constexpr std::size_t TableOffset = SoundLabel::SoundBankTable - Bank0LoadAddress;

}  // namespace

std::vector<std::uint8_t> BuildSoundHead(const std::uint8_t* frames, std::size_t length) {
  std::vector<std::uint8_t> head(SoundHeadCode, SoundHeadCode + SoundHeadCodeSize);
  head.push_back(static_cast<std::uint8_t>(length));
  head.insert(head.end(), frames, frames + length);
  const std::size_t firstRecord = Bank0LoadAddress + head.size();
  head[TableOffset + 1] = static_cast<std::uint8_t>(firstRecord & 0xFF);
  head[TableOffset + 2] = static_cast<std::uint8_t>(firstRecord >> 8);
  return head;
}

SoundHeadSpan FindSoundHead(const std::uint8_t* data, std::size_t size) {
  SoundHeadSpan span;
  if (size < static_cast<std::size_t>(SoundHeadCodeSize) + 1) return span;
  // The code but for bank 0's address in the table.
  for (int i = 0; i < SoundHeadCodeSize; ++i) {
    if (i == static_cast<int>(TableOffset) + 1 || i == static_cast<int>(TableOffset) + 2) continue;
    if (data[i] != SoundHeadCode[i]) return span;
  }
  const std::size_t frames = data[SoundHeadCodeSize];
  const std::size_t length = SoundHeadCodeSize + 1 + frames;
  const std::size_t firstRecord = data[TableOffset + 1] | (data[TableOffset + 2] << 8);
  if (frames > static_cast<std::size_t>(LargestSoundPayload) || length > size ||
      firstRecord != Bank0LoadAddress + length) {
    span.length = -1;
    return span;
  }
  span.length = static_cast<long>(length);
  span.framesOffset = SoundHeadCodeSize + 1;
  span.framesLength = frames;
  return span;
}

}  // namespace trameline
