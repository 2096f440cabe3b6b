#pragma once
// The sound stream: one set of the sound chip's registers every 20 ms, coded as only
// what changes from the frame before, and the 'S' records that carry the coded frames
// in the banks (docs/formats.md, "Sound").
#include <array>
#include <cstddef>
#include <cstdint>

namespace trameline {

// Registers 0..10 of the AY-3-8912 that the stream sets: the three tone periods (fine,
// coarse), the noise period, the mixer and the three volumes. The envelope registers
// (11..13) are never written by the stream.
struct PsgFrame {
  std::array<std::uint16_t, 3> tone{};   // 1..4095: 1 MHz / (16 · period)
  std::uint8_t noise = 0;                // 0..31
  std::uint8_t mixer = 0x3F;             // bits 0..2 tone off, 3..5 noise off, 6..7 0
  std::array<std::uint8_t, 3> volume{};  // 0..15
  bool operator==(const PsgFrame&) const = default;
};

constexpr int PsgFrameUs = 20000;  // one frame every 20 ms (every 6th interrupt)
// The CPC's own frame: six interrupts of 3,328 us, as its player plays the frames.
constexpr int CpcPsgFrameUs = 6 * 3328;
constexpr int LargestCodedPsgFrame = 12;  // mask, 3 periods of 2 bytes, 5 bytes
constexpr int LargestSoundPayload = 192;  // coded frames in one 'S' record
constexpr char SoundKind = 'S';

// The chip's register values (0..10) of a frame.
void PsgFrameRegisters(const PsgFrame& frame, std::uint8_t* registers);

// Codes `frame` against `previous` (the chip's state before it) into out, at most
// LargestCodedPsgFrame bytes; gives the length. The mask byte says which follow: bit 0..2
// tone period A..C (2 bytes, fine then coarse), bit 3 noise, bit 4 mixer, bit 5..7
// volume A..C (1 byte each).
int CodePsgFrame(const PsgFrame& previous, const PsgFrame& frame, std::uint8_t* out);

// Reads one coded frame at `bytes` (at most `size` of them) onto `frame`, which holds
// the state before it. Gives the bytes read, or -1 when the frame is cut short or holds
// a value the chip's register does not (a coarse period above 15, a noise period above
// 31, mixer bits 6..7, a volume above 15, a period 0): `frame` is then unchanged.
int ReadPsgFrame(const std::uint8_t* bytes, std::size_t size, PsgFrame& frame);

// Null when an unpacked 'S' record is one the converter writes: the kind, then 1 to
// LargestSoundPayload bytes of whole coded frames. Otherwise what is wrong with it.
const char* SoundRecordProblem(const std::uint8_t* record, std::size_t length);

}  // namespace trameline
