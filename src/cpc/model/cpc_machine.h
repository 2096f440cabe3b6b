#pragma once
// A small CPC 6128 model around a real Z80 core (libz80ex): 64 KB main memory and the
// four extra 16 KB blocks (RAM configurations 0xC0, 0xC4..0xC7), the gate array's pen,
// ink, mode and ROM writes on port 0x7Fxx, an interrupt every 3,328 us, the four disc
// firmware entries the player calls, and CPC time (T-states rounded up to 4 per
// instruction, 4 per microsecond). Anything else the program does stops the model with
// a clear error, so a test cannot pass by luck.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trameline {

// Where CAS IN OPEN finds files: given the CPC name as the player passes it (12
// characters such as "FILM    .BK0"), the whole file as stored on disc (AMSDOS header
// included when it has one). False when there is no such file.
class CpcFileSource {
 public:
  virtual ~CpcFileSource() = default;
  virtual bool ReadFile(const std::string& cpcName, std::vector<std::uint8_t>& bytes) = 0;
};

// Files of a folder, matched to the CPC name without regard to case.
std::unique_ptr<CpcFileSource> MakeFolderFileSource(const std::string& folder);

struct CpcMachineSettings {
  std::uint32_t interruptPeriodUs = 3328;  // 300 interrupts a second
};

class CpcMachine {
 public:
  CpcMachine(CpcMachineSettings settings, std::unique_ptr<CpcFileSource> files);
  ~CpcMachine();
  CpcMachine(const CpcMachine&) = delete;
  CpcMachine& operator=(const CpcMachine&) = delete;

  // Loads an AMSDOS binary file (header + body) at its load address, as the firmware
  // leaves the machine when a program is run from disc; PC := its entry address.
  bool LoadProgram(const std::vector<std::uint8_t>& file);

  // Runs until CPC time has advanced by `microseconds`, a breakpoint callback asks to
  // stop, or an error. Returns false on error (see error()).
  bool Run(std::uint64_t microseconds);

  // Calls `hit` each time the Z80 is about to execute the instruction at `pc`; when it
  // returns false the current Run stops (without error).
  void SetBreakpoint(std::uint16_t pc, std::function<bool()> hit);

  std::uint64_t timeUs() const;          // CPC time since LoadProgram
  std::uint64_t tstates() const;         // rounded T-states since LoadProgram
  const std::string& error() const;      // empty unless the model stopped on an error
  bool halted() const;                   // the program stopped for good (e.g. loops in place)

  // Main memory (64 KB, what the Z80 sees in configuration 0xC0) and the extra blocks.
  const std::uint8_t* mainRam() const;
  const std::uint8_t* extraBlock(int block) const;  // block 4..7
  const std::uint8_t* screen() const { return mainRam() + 0xC000; }  // 16 KB

  // Gate array state.
  int screenMode() const;               // 0..3, the low two bits of the last mode write
  std::uint8_t inkCode(int pen) const;  // pen 0..15, 16 = border; 0x40..0x5F
  bool lowerRomEnabled() const;
  bool upperRomEnabled() const;
  std::uint8_t ramConfiguration() const;

  // Z80 registers, for tests of firmware-call results.
  std::uint16_t pc() const;
  std::uint16_t sp() const;

  // The screen as the CPC shows it, 640x400 RGB (each of the 200 scan lines twice),
  // rendered from screen memory with the current mode and inks.
  void RenderScreen(std::vector<std::uint8_t>& rgb) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trameline
