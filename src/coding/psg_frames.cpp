/*
 * Converts register frames to and from a delta code in which a mask byte announces the fields that
 * changed. CodePsgFrame and ReadPsgFrame must walk the fields in the same order, since nothing but
 * the mask identifies the bytes. Each frame builds on the state left by the one before, so a
 * stream is decoded from its start, as SoundRecordProblem does to check a record.
 */
#include "coding/psg_frames.h"

namespace trameline {

void PsgFrameRegisters(const PsgFrame& frame, std::uint8_t* registers) {
  for (int c = 0; c < 3; ++c) {
    registers[2 * c] = static_cast<std::uint8_t>(frame.tone[c] & 0xFF);
    registers[2 * c + 1] = static_cast<std::uint8_t>(frame.tone[c] >> 8);
    registers[8 + c] = frame.volume[c];
  }
  registers[6] = frame.noise;
  registers[7] = frame.mixer;
}

int CodePsgFrame(const PsgFrame& previous, const PsgFrame& frame, std::uint8_t* out) {
  // Byte 0 is kept for the mask, known only at the end. An unchanged frame codes as the single
  // byte 0; volume B alone changing to 12 codes as 0x40, 0x0C.
  int n = 1;
  std::uint8_t mask = 0;
  for (int c = 0; c < 3; ++c) {
    if (frame.tone[c] == previous.tone[c]) continue;
    mask |= static_cast<std::uint8_t>(1 << c);
    out[n++] = static_cast<std::uint8_t>(frame.tone[c] & 0xFF);
    out[n++] = static_cast<std::uint8_t>(frame.tone[c] >> 8);
  }
  if (frame.noise != previous.noise) {
    mask |= 0x08;
    out[n++] = frame.noise;
  }
  if (frame.mixer != previous.mixer) {
    mask |= 0x10;
    out[n++] = frame.mixer;
  }
  for (int c = 0; c < 3; ++c) {
    if (frame.volume[c] == previous.volume[c]) continue;
    mask |= static_cast<std::uint8_t>(0x20 << c);
    out[n++] = frame.volume[c];
  }
  out[0] = mask;
  return n;
}

int ReadPsgFrame(const std::uint8_t* bytes, std::size_t size, PsgFrame& frame) {
  if (size < 1) return -1;
  const std::uint8_t mask = bytes[0];
  std::size_t n = 1;
  // Decoding goes into a copy, so a failure halfway leaves the caller's frame as it was.
  PsgFrame next = frame;
  auto take = [&](std::uint8_t& value) {
    if (n >= size) return false;
    value = bytes[n++];
    return true;
  };
  for (int c = 0; c < 3; ++c) {
    if (!(mask & (1 << c))) continue;
    std::uint8_t fine = 0, coarse = 0;
    if (!take(fine) || !take(coarse) || coarse > 15) return -1;
    next.tone[c] = static_cast<std::uint16_t>(fine | (coarse << 8));
    // Only a period present in the code is checked; one left at 0 by the earlier state passes.
    if (next.tone[c] == 0) return -1;
  }
  if ((mask & 0x08) && (!take(next.noise) || next.noise > 31)) return -1;
  if ((mask & 0x10) && (!take(next.mixer) || (next.mixer & 0xC0))) return -1;
  for (int c = 0; c < 3; ++c)
    if ((mask & (0x20 << c)) && (!take(next.volume[c]) || next.volume[c] > 15)) return -1;
  frame = next;
  return static_cast<int>(n);
}

const char* SoundRecordProblem(const std::uint8_t* record, std::size_t length) {
  if (length < 2 || record[0] != SoundKind) return "an 'S' record without frames";
  if (length > 1 + static_cast<std::size_t>(LargestSoundPayload))
    return "an 'S' record longer than the player's buffer takes";
  PsgFrame frame;
  // A successful read consumes at least the mask byte, so the loop ends.
  for (std::size_t at = 1; at < length;) {
    const int n = ReadPsgFrame(record + at, length - at, frame);
    if (n < 0) return "an 'S' record whose frames do not read";
    at += static_cast<std::size_t>(n);
  }
  return nullptr;
}

}  // namespace trameline
