#include "run/replay.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "coding/frame_record.h"
#include "coding/lz_unpacker.h"
#include "cpc/amsdos_header.h"

namespace trameline {
namespace {

constexpr int HighestBankNumber = 199;
constexpr std::size_t BankBufferSize = 65536;
constexpr std::uint32_t ImagePauseMs = 50;  // at most 20 images a second

// One bank file with room for its AMSDOS header in front; the bank's data is followed
// by zeros, so two zero bytes always end it.
struct ReplayBuffers {
  std::uint8_t bankFile[AmsdosHeaderSize + BankBufferSize];
  std::uint8_t record[RecordBufferSize];
};

void SetReplayButtons(Host& host, bool running) {
  host.EnableControl(IdStopButton, running);
  host.EnableControl(IdStartButton, !running);
  host.EnableControl(IdReplayButton, !running);
}

// Reads bank n whole; returns its data (behind the header when there is one) and sets
// *size to the data bytes, or returns null when the file cannot be opened.
const std::uint8_t* ReadBank(const std::string& name, ReplayBuffers& buffers, std::size_t* size) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return nullptr;
  std::memset(buffers.bankFile, 0, sizeof buffers.bankFile);
  const std::size_t read = std::fread(buffers.bankFile, 1, sizeof buffers.bankFile, file);
  std::fclose(file);
  // The writer puts an AMSDOS header in front of every bank so that the CPC can load
  // it; a headerless bank (an older file) is read whole.
  const std::size_t skip = HasAmsdosHeader(buffers.bankFile, read) ? AmsdosHeaderSize : 0;
  std::size_t data = read - skip;
  if (data > BankBufferSize) data = BankBufferSize;
  *size = data;
  return buffers.bankFile + skip;
}

}  // namespace

int ReplayBanks(ConverterState& state, Host& host) {
  state.stopRequested = 0;
  SetReplayButtons(host, true);
  state.settings.destPath = host.ControlText(IdDestEdit);
  auto buffers = std::make_unique<ReplayBuffers>();
  int imageCounter = 0;
  state.currentFrame.fill(0);
  state.replayActive = 1;
  std::uint32_t lastTick = 0;
  char label[32];
  std::string name;

  for (int n = 0; n <= HighestBankNumber && state.stopRequested == 0; ++n) {
    host.PumpOneMessage();
    name = state.settings.destPath;
    name += ".BK";
    name += std::to_string(n);
    std::size_t size = 0;
    const std::uint8_t* bank = ReadBank(name, *buffers, &size);
    if (!bank) continue;  // gaps in the numbering do not end the replay

    std::size_t position = 0;
    while (state.stopRequested == 0) {
      // Two zero bytes where a record would begin end the bank (no record starts so);
      // a position within two bytes of the buffer's end ends it too.
      if (position + 2 > BankBufferSize) break;
      if (bank[position] == 0 && bank[position + 1] == 0) break;
      std::size_t written = 0;
      const int end = UnpackBounded(bank + position, size - position, buffers->record,
                                    sizeof buffers->record, &written);
      if (end < 0) break;  // a damaged record ends its bank instead of being applied
      ++imageCounter;
      std::snprintf(label, sizeof label, "Image %d", imageCounter);
      host.SetControlText(IdImageLabel, label);
      position += static_cast<std::size_t>(end) + 1;
      ApplyRecord(buffers->record, written, state.currentFrame.data());
      host.RenderPreview();
      for (;;) {
        host.Sleep1ms();
        host.PumpOneMessage();
        const std::uint32_t now = host.TickCount();
        if (static_cast<std::uint32_t>(now - lastTick) >= ImagePauseMs) {
          lastTick = now;
          break;
        }
      }
    }
  }

  state.replayActive = 0;
  SetReplayButtons(host, false);
  return imageCounter;
}

}  // namespace trameline
