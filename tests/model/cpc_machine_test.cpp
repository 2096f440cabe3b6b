/*
 * Runs short Z80 programs, assembled on the spot with pasmo, on the CPC model and checks what they
 * leave behind: elapsed time, interrupts, banked memory, gate array state, firmware calls and
 * error texts. A test builds a fixture that loads its program, sets breakpoints if it needs them,
 * calls Run, then reads the model's accessors or the results stored from 0x8100 up. Many programs
 * end in a jump to itself, which the model reports as halted; a forbidden action makes Run return
 * false with its reason in error(). Tests that open disc files put them in a temporary folder that
 * must outlive the machine. The last part feeds screen bytes to the renderer and compares pixels.
 */
#include "model/cpc_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpc/amsdos_header.h"
#include "image/pens.h"
#include "model/cpc_screen.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;

// Assembles Z80 source (placed at 0x8000 unless it says otherwise) with pasmo.
std::vector<std::uint8_t> Assemble(const std::string& source, const char* origin = "0x8000") {
  TempFolder folder("cpc_machine");
  const fs::path in = folder.path() / "test.asm", out = folder.path() / "test.bin";
  {
    // The inner scope closes the stream, so the source is written out in full before pasmo opens
    // it.
    std::ofstream asmFile(in);
    asmFile << " org " << origin << "\n" << source << "\n";
  }
  const std::string command = "pasmo " + in.string() + " " + out.string() + " > " +
                              (folder.path() / "log.txt").string() + " 2>&1";
  // pasmo's output and errors both go to the log, which becomes the failure text. The failure is
  // not fatal here: the caller gets an empty program and goes on to load it.
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "pasmo failed:\n" << ReadFileText(folder.path() / "log.txt");
    return {};
  }
  return ReadFileBytes(out);
}

// Test code runs at 0x8000 (0x8100 up holds its results).
CpcMachineSettings TestSettings() {
  CpcMachineSettings settings;
  // The range is added to those the default map already has. Execution ends at 0x80FF, so a
  // program that runs on into its results stops with an error instead of executing them.
  settings.memoryMap.push_back({0x8000, 0x80FF, CpcExecute});
  return settings;
}

// Reads the low byte first, as the Z80 stores words. It looks at main RAM whatever block is mapped
// at 0x4000. The index a + 1 is an int and does not wrap, so a must stay below 0xFFFF.
std::uint16_t Word(const CpcMachine& m, std::uint16_t a) {
  return static_cast<std::uint16_t>(m.mainRam()[a] | (m.mainRam()[a + 1] << 8));
}

// Assembles and loads in the constructor, so a test only has to call Run. The check is an EXPECT
// because GoogleTest's ASSERT macros cannot be used in constructors; after a failed load the test
// body still runs.
struct Machine {
  explicit Machine(const std::string& source, CpcMachineSettings settings = TestSettings(),
                   std::unique_ptr<CpcFileSource> files = nullptr)
      : m(std::move(settings), std::move(files)) {
    EXPECT_TRUE(m.LoadBinary(0x8000, Assemble(source), 0x8000)) << m.error();
  }
  CpcMachine m;
};

// ---- time ----

struct TimingCase {
  const char* name;
  const char* code;
  std::uint64_t tstates;  // of the code alone, each instruction rounded up to 4
};

// The CPC stretches instructions to whole microseconds, 4 T-states each. Example: DJNZ takes 13
// T-states when it jumps and 8 when it falls through, so 100 turns with a NOP cost 8 for LD B, 99
// * (4 + 16) for the turns that jump and 4 + 8 for the last.
TEST(CpcMachineTest, EveryInstructionTakesItsTStatesRoundedUpToFour) {
  const TimingCase cases[] = {
      {"nop", " nop", 4},
      {"ld b,n (7)", " ld b,1", 8},
      {"ld ix,nn (14)", " ld ix,0x8100", 16},
      {"ld a,(ix+1) (19)", " ld ix,0x8100\n ld a,(ix+1)", 16 + 20},
      {"push bc (11)", " push bc", 12},
      {"call and ret (17, 10)", " call subr\n jr done\nsubr: ret\ndone:", 20 + 12 + 12},
      {"ldir three bytes (21, 21, 16)", " ld hl,0x8100\n ld de,0x8110\n ld bc,3\n ldir",
       12 * 3 + 24 + 24 + 16},
      {"djnz loop of 100 nops", " ld b,100\nlp: nop\n djnz lp", 8 + 99 * (4 + 16) + 4 + 8},
      {"bit 0,(ix+0) (20)", " ld ix,0x8100\n bit 0,(ix+0)", 16 + 20},
  };
  for (const TimingCase& c : cases) {
    Machine machine(std::string(" di\n") + c.code + "\n jr $");
    ASSERT_TRUE(machine.m.Run(100000)) << c.name << ": " << machine.m.error();
    EXPECT_TRUE(machine.m.halted()) << c.name;
    // DI adds 4 in front and the closing JR $ adds 12 behind: the jump is counted once before the
    // model stops as halted.
    EXPECT_EQ(machine.m.tstates(), 4 + c.tstates + 12) << c.name;
    EXPECT_EQ(machine.m.timeUs(), machine.m.tstates() / 4) << c.name;
  }
}

TEST(CpcMachineTest, RunStopsAfterTheAskedTime) {
  Machine machine(" di\nlp: nop\n jr lp");
  ASSERT_TRUE(machine.m.Run(1000));
  // Run ends with the instruction that reaches the asked time. The longest one in this loop is JR
  // at 3 us, so the overshoot stays below 4 us.
  EXPECT_GE(machine.m.timeUs(), 1000u);
  EXPECT_LT(machine.m.timeUs(), 1004u);
  EXPECT_FALSE(machine.m.halted());
}

// ---- interrupts ----

constexpr const char* CountingHandler = R"(
 di
 xor a
 ld (0x8100),a
 ld hl,handler
 ld (0x0039),hl
 ei
lp: nop
 jr lp
handler:
 push af
 ld a,(0x8100)
 inc a
 ld (0x8100),a
 pop af
 ei
 ret
)";

// The model has a JP opcode at 0x0038, so the program replaces only the address behind it at
// 0x0039. One second holds 1000000 / 3328 = 300 interrupts; the handler's counter is a single byte
// and wraps, leaving 300 - 256 = 44.
TEST(CpcMachineTest, AnInterruptComesEvery3328Microseconds) {
  Machine machine(CountingHandler);
  ASSERT_TRUE(machine.m.Run(1000000)) << machine.m.error();
  EXPECT_EQ(machine.m.interruptCount(), 1000000u / 3328);
  EXPECT_EQ(machine.m.mainRam()[0x8100], (1000000 / 3328) & 0xFF);
}

TEST(CpcMachineTest, ARequestWaitsForEiAndRequestsDoNotPileUp) {
  // 10.5 ms with interrupts off (three requests), then EI: one interrupt at once.
  Machine machine(R"(
 di
 xor a
 ld (0x8100),a
 ld hl,handler
 ld (0x0039),hl
 ld bc,1500
wait: dec bc
 ld a,b
 or c
 jr nz,wait
 ei
 nop
 ld a,(0x8100)
 ld (0x8101),a
 di
 jr $
handler:
 push af
 ld a,(0x8100)
 inc a
 ld (0x8100),a
 pop af
 ei
 ret
)");
  // One turn of the wait loop takes 8 + 4 + 4 + 12 = 28 T-states, or 7 us, so 1500 turns last 10.5
  // ms, past the third request at 9984 us and before the fourth at 13312 us. EI takes effect only
  // after the instruction behind it; the NOP gives the handler room to run before the counter is
  // copied to 0x8101.
  ASSERT_TRUE(machine.m.Run(100000)) << machine.m.error();
  EXPECT_TRUE(machine.m.halted());
  EXPECT_GT(machine.m.timeUs(), 3 * 3328u);
  EXPECT_EQ(machine.m.mainRam()[0x8101], 1);
}

// The program has no EI before its first HALT: it relies on interrupts being on after the load.
TEST(CpcMachineTest, HaltWaitsForTheNextInterrupt) {
  Machine machine(R"(
 ld hl,handler
 ld (0x0039),hl
 halt
 di
 halt
handler:
 ei
 ret
)");
  ASSERT_TRUE(machine.m.Run(100000)) << machine.m.error();
  EXPECT_TRUE(machine.m.halted());  // the second HALT, with interrupts off
  EXPECT_EQ(machine.m.interruptCount(), 1u);
  EXPECT_GE(machine.m.timeUs(), 3328u);
  // After the request come the acknowledge (4 us), JP at 0x0038 (3), EI (1), RET (3), DI (1) and
  // the second HALT (1), about 13 us in all, so 20 leaves a small margin.
  EXPECT_LT(machine.m.timeUs(), 3328u + 20);
}

TEST(CpcMachineTest, TheFirmwareHandlerServesInterruptsUntilTakenOver) {
  Machine machine(" ei\nlp: nop\n jr lp");
  ASSERT_TRUE(machine.m.Run(100000)) << machine.m.error();
  EXPECT_EQ(machine.m.interruptCount(), 100000u / 3328);
  EXPECT_TRUE(machine.m.interruptsEnabled());
  EXPECT_FALSE(machine.m.takenOver());
}

// ---- memory and the gate array ----

TEST(CpcMachineTest, RamConfigurationsMapTheExtraBlocksAt0x4000) {
  // Stores 0x10 in main memory, then 0x11 to 0x14 in blocks 4 to 7 through the same address
  // 0x4000. C runs from 0xC4 to 0xC7; the next step gives 0xC8, whose bit 3 ends the loop.
  // Selecting 0xC5 again must bring back block 5 with 0x12.
  Machine machine(R"(
 di
 ld bc,0x7fc0
 ld a,0x10
 ld hl,0x4000
 out (c),c
 ld (hl),a
 ld c,0xc4
cfg: out (c),c
 inc a
 ld (hl),a
 inc c
 bit 3,c
 jr z,cfg
 ld c,0xc5
 out (c),c
 ld a,(0x4000)
 ld (0x8100),a
 ld a,(0x8000)
 ld (0x8101),a
 jr $
)");
  ASSERT_TRUE(machine.m.Run(10000)) << machine.m.error();
  EXPECT_EQ(machine.m.mainRam()[0x4000], 0x10);
  for (int block = 4; block <= 7; ++block)
    EXPECT_EQ(machine.m.extraBlock(block)[0], 0x11 + block - 4);
  EXPECT_EQ(machine.m.ramConfiguration(), 0xC5);
  // ReadMemory goes through the current mapping and sees block 5, while mainRam() above still
  // shows the 0x10 hidden beneath it.
  EXPECT_EQ(machine.m.ReadMemory(0x4000), 0x12);
  EXPECT_EQ(machine.m.mainRam()[0x8100], 0x12);
  // 0xF3 is the opcode of DI, the program's own first byte.
  EXPECT_EQ(machine.m.mainRam()[0x8101], 0xF3);  // 0x8000 stays main memory
}

// The top two bits of each byte sent to port 0x7F choose its meaning: 0x03 selects pen 3, 0x4C
// gives it a colour, 0x10 selects the border (kept as pen 16) and 0x54 colours it. 0x8E sets mode
// 2 with its low two bits, and its bits 2 and 3 switch the lower and upper ROM off.
TEST(CpcMachineTest, GateArrayPenInkAndModeWrites) {
  Machine machine(R"(
 di
 ld bc,0x7f03
 out (c),c
 ld c,0x4c
 out (c),c
 ld c,0x10
 out (c),c
 ld c,0x54
 out (c),c
 ld c,0x8e
 out (c),c
 jr $
)");
  ASSERT_TRUE(machine.m.Run(10000)) << machine.m.error();
  EXPECT_EQ(machine.m.inkCode(3), 0x4C);
  EXPECT_EQ(machine.m.inkCode(16), 0x54);
  EXPECT_EQ(machine.m.screenMode(), 2);
  EXPECT_FALSE(machine.m.lowerRomEnabled());
  EXPECT_FALSE(machine.m.upperRomEnabled());
  EXPECT_FALSE(machine.m.takenOver());  // 0x0038 still jumps to the firmware
}

// Needs both conditions: its own address at 0x0039 and a mode write that disables both ROMs (0x8C,
// mode 0). The gate array test above does only the second and stays not taken over.
TEST(CpcMachineTest, TakenOverOnceTheProgramOwnsInterruptsAndRoms) {
  Machine machine(R"(
 di
 ld hl,handler
 ld (0x0039),hl
 ei
 ld bc,0x7f8c
 out (c),c
 jr $
handler:
 ei
 ret
)");
  ASSERT_TRUE(machine.m.Run(10000)) << machine.m.error();
  EXPECT_TRUE(machine.m.takenOver());
  EXPECT_EQ(machine.m.screenMode(), 0);
}

// ---- firmware entries ----

std::vector<std::uint8_t> HeaderedFile(const char* name, std::uint16_t load, std::uint16_t entry,
                                       const std::vector<std::uint8_t>& body) {
  // The length field comes from the body and is 16 bits wide, so a body must stay below 64 KB.
  // Tests that want a length that does not match cut the finished file afterwards.
  std::vector<std::uint8_t> file(AmsdosHeaderSize);
  BuildAmsdosHeader(file.data(), name, load, static_cast<std::uint16_t>(body.size()), entry);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Saves the drive byte around KL INIT BACK, opens the 12-character name at 0x80F0 with
// the buffer at DE = 0x4000 (block 4), reads the file to 0x4000 and closes it. Results:
// 0x8100 A and F of CAS IN OPEN, 0x8102 BC, 0x8104 DE, 0x8106 HL, 0x8108 HL of CAS IN
// DIRECT, 0x810A F of CAS IN CLOSE.
std::string LoaderSource(const char* name, bool keepDrive = true) {
  // AF cannot be stored directly, so it goes through the stack into IX, leaving BC, DE and HL
  // intact for their own stores. F lands at 0x8100 and A at 0x8101. None of these loads and stores
  // changes the flags, so JR NC still tests the carry of CAS IN OPEN. The 0x77 at 0x4005 marks the
  // sixth byte of the target. The name sits at a fixed address, so the code has to end below
  // 0x80F0; the name must have exactly the 12 characters given in B.
  return std::string(R"(
 ld a,(0xa700)
 push af
 ld c,7
 ld de,0x0040
 ld hl,0xabff
 call 0xbcce
 pop af
)") + (keepDrive ? " ld (0xa700),a\n" : "") +
         R"(
 ld bc,0x7fc4
 out (c),c
 ld a,0x77
 ld (0x4000+5),a
 ld b,12
 ld hl,filename
 ld de,0x4000
 call 0xbc77
 push af
 pop ix
 ld (0x8100),ix
 ld (0x8102),bc
 ld (0x8104),de
 ld (0x8106),hl
 jr nc,stop
 ld hl,0x4000
 call 0xbc83
 ld (0x8108),hl
 call 0xbc7a
 push af
 pop ix
 ld (0x810a),ix
stop: jr $
 org 0x80f0
filename: db ")" +
         std::string(name) + "\"\n";
}

struct FirmwareFixture {
  FirmwareFixture(const char* name,
                  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files,
                  std::uint8_t drive = 1, bool keepDrive = true)
      : machine(LoaderSource(name, keepDrive), Settings(drive),
                MakeFolderFileSource(folder.path().string())) {
    // The files are written after the machine has been built with its file source, but before Run,
    // when the program opens them.
    for (const auto& [fileName, bytes] : files) WriteFileBytes(folder.path() / fileName, bytes);
  }
  static CpcMachineSettings Settings(std::uint8_t drive) {
    CpcMachineSettings s = TestSettings();
    s.startDrive = drive;
    return s;
  }
  // Declared before the machine because members are built in this order: the machine's file source
  // needs the folder's path, and the folder is removed only after the machine is gone.
  TempFolder folder;
  Machine machine;
};

TEST(CpcMachineTest, HeaderedFileLandsExactlyAtItsAddressAndNothingBehind) {
  // Holds 0x1A, the CP/M end-of-text mark, at the start and in the middle: a binary load must go
  // by the header's length and not stop there. The file's lower-case name on disc must match the
  // program's padded upper-case one as well.
  const std::vector<std::uint8_t> body = {0x1A, 0x00, 0xFF, 0x1A, 0x42};
  FirmwareFixture f("FILM    .BK0", {{"film.bk0", HeaderedFile("FILM.BK0", 0x4000, 0x1234, body)}});
  CpcMachine& m = f.machine.m;
  ASSERT_TRUE(m.Run(3000000)) << m.error();
  ASSERT_TRUE(m.halted());
  for (std::size_t i = 0; i < body.size(); ++i) EXPECT_EQ(m.extraBlock(4)[i], body[i]) << i;
  EXPECT_EQ(m.extraBlock(4)[5], 0x77);      // the byte behind the file is untouched
  EXPECT_EQ(Word(m, 0x8100) & 0x01, 0x01);  // carry set
  EXPECT_EQ(Word(m, 0x8100) >> 8, 2);       // binary file
  EXPECT_EQ(Word(m, 0x8102), body.size());  // logical length
  EXPECT_EQ(Word(m, 0x8104), 0x4000);       // load address
  // CAS IN OPEN returns in HL the address of the header it keeps in the disc workspace. Byte 18 of
  // an AMSDOS header is the file type, 2 for binary, the same value as in A.
  const std::uint16_t header = Word(m, 0x8106);
  EXPECT_GE(header, 0xA700);
  EXPECT_LE(header, 0xABFF);
  EXPECT_EQ(m.mainRam()[header + 18], 2);
  EXPECT_EQ(Word(m, 0x8108), 0x1234);  // entry address
  EXPECT_EQ(m.mainRam()[0x810A] & 0x01, 0x01);
  EXPECT_TRUE(m.messages().empty());
  // KL INIT BACK reset the drive byte; the program put drive B back before opening.
  ASSERT_EQ(m.firmwareCalls().size(), 4u);
  EXPECT_EQ(m.firmwareCalls()[0].entry, KlInitBack);
  // The drive byte is recorded as it stood on entry to the call, so it is still 1 here although KL
  // INIT BACK then resets it.
  EXPECT_EQ(m.firmwareCalls()[0].driveByte, 1);
  EXPECT_EQ(m.firmwareCalls()[1].entry, CasInOpen);
  EXPECT_EQ(m.firmwareCalls()[1].driveByte, 1);
  EXPECT_EQ(m.firmwareCalls()[1].bc >> 8, 12);
  EXPECT_EQ(m.firmwareCalls()[2].entry, CasInDirect);
  EXPECT_EQ(m.firmwareCalls()[3].entry, CasInClose);
  EXPECT_EQ(m.mainRam()[DriveByteAddress], 1);
}

TEST(CpcMachineTest, KlInitBackReturnsTheDiscWorkspaceBase) {
  Machine machine(
      " ld c,7\n ld de,0x0040\n ld hl,0xabff\n call 0xbcce\n ld (0x8100),hl\n"
      " ld (0x8102),de\n jr $");
  ASSERT_TRUE(machine.m.Run(100000)) << machine.m.error();
  // The base lies 0x504 bytes below the 0xABFF passed in HL; DE comes back unchanged.
  EXPECT_EQ(Word(machine.m, 0x8100), 0xA6FB);
  EXPECT_EQ(Word(machine.m, 0x8102), 0x0040);
}

TEST(CpcMachineTest, HeaderlessFileOpensButLoadsNothing) {
  FirmwareFixture f("RAW     .BK1", {{"RAW.BK1", std::vector<std::uint8_t>(300, 0x55)}});
  CpcMachine& m = f.machine.m;
  const std::uint8_t before = m.extraBlock(4)[0];
  ASSERT_TRUE(m.Run(3000000)) << m.error();
  EXPECT_EQ(Word(m, 0x8100) & 0x01, 0x01);
  // Without a header the open still succeeds, with type 0x16 in A and length 0. The program
  // therefore goes on to read and close, which makes four calls, yet neither the first byte of
  // block 4 nor the marker at offset 5 changes.
  EXPECT_EQ(Word(m, 0x8100) >> 8, 0x16);
  EXPECT_EQ(Word(m, 0x8102), 0);
  EXPECT_EQ(m.extraBlock(4)[0], before);
  EXPECT_EQ(m.extraBlock(4)[5], 0x77);
  EXPECT_EQ(m.firmwareCalls().size(), 4u);
}

TEST(CpcMachineTest, MissingFileFailsWithCarryClearAndTheDiscMessage) {
  FirmwareFixture f("NOPE    .BK3", {});
  CpcMachine& m = f.machine.m;
  ASSERT_TRUE(m.Run(3000000)) << m.error();
  EXPECT_TRUE(m.halted());
  EXPECT_EQ(Word(m, 0x8100) & 0x01, 0);
  // With carry clear, A holds the disc error number. The program then skips the read and the
  // close, so only KL INIT BACK and CAS IN OPEN are recorded.
  EXPECT_EQ(Word(m, 0x8100) >> 8, 0x92);
  ASSERT_EQ(m.messages().size(), 1u);
  EXPECT_EQ(m.messages()[0], "NOPE    .BK3 not found");
  EXPECT_EQ(m.firmwareCalls().size(), 2u);  // no read, no close
}

TEST(CpcMachineTest, OpeningFromTheWrongDriveIsAnError) {
  // The file is there, but the program does not restore the drive byte after KL INIT BACK. The
  // open then goes to drive A while the machine was started from drive B, and Run fails instead of
  // reporting a missing file.
  FirmwareFixture f("FILM    .BK0", {{"FILM.BK0", HeaderedFile("FILM.BK0", 0x4000, 0, {1, 2})}}, 1,
                    /*keepDrive=*/false);
  EXPECT_FALSE(f.machine.m.Run(3000000));
  EXPECT_NE(f.machine.m.error().find("drive A"), std::string::npos) << f.machine.m.error();
}

TEST(CpcMachineTest, FileShorterThanItsHeaderIsAnError) {
  std::vector<std::uint8_t> file =
      HeaderedFile("FILM.BK0", 0x4000, 0, std::vector<std::uint8_t>(100, 1));
  // The header promises 100 bytes and only 50 follow it.
  file.resize(AmsdosHeaderSize + 50);
  FirmwareFixture f("FILM    .BK0", {{"FILM.BK0", file}});
  EXPECT_FALSE(f.machine.m.Run(3000000));
  EXPECT_NE(f.machine.m.error().find("FILM    .BK0"), std::string::npos) << f.machine.m.error();
}

// The vsync on the PPI's port B: it begins 2 lines (512 T-states) before every sixth
// interrupt request and lasts 8 lines, so the interrupt taken at the start of a frame
// sees it; the other bits read as 0x5E.
TEST(CpcMachineTest, PortBShowsTheVsyncTwoLinesBeforeEverySixthInterrupt) {
  // Port B's bit 0 is the vsync, and RRA moves it into carry. The first loop waits for it to go
  // off and the second for it to come on. By instruction length, fall is at 0x8008 and rise at
  // 0x800E, the two breakpoint addresses below; a change to the source moves them.
  Machine machine(
      " di\n ld b,0xf5\noff: in a,(c)\n rra\n jr c,off\nfall: nop\n"
      "on: in a,(c)\n rra\n jr nc,on\nrise: ld (0x8100),a\n jr off");
  std::vector<std::uint64_t> rises, falls;
  // A callback that returns true lets the run go on; false makes Run return at that point.
  machine.m.SetBreakpoint(0x800E, [&] {
    rises.push_back(machine.m.tstates());
    return true;
  });
  machine.m.SetBreakpoint(0x8008, [&] {
    falls.push_back(machine.m.tstates());
    return true;
  });
  // A frame is 6 * 3328 = 19968 us. The fourth vsync starts 128 us before the end of the fourth
  // frame and lasts 512 us, so it ends 384 us after it; the extra 1000 us let the program see
  // that.
  ASSERT_TRUE(machine.m.Run(4 * 19968 + 1000)) << machine.m.error();
  // Seen at most one turn of the loop and the instructions behind the read late.
  constexpr std::uint64_t FrameT = 6 * 3328 * 4, Loop = 2 * 28;
  ASSERT_EQ(rises.size(), 4u);
  ASSERT_EQ(falls.size(), 5u);
  for (std::size_t k = 0; k < rises.size(); ++k) {
    const std::uint64_t start = (k + 1) * FrameT - 2 * 256;
    EXPECT_GE(rises[k], start) << k;
    EXPECT_LT(rises[k], start + Loop) << k;
    // falls[0] is the end of the vsync at the load
    EXPECT_GE(falls[k + 1], start + 8 * 256) << k;
    EXPECT_LT(falls[k + 1], start + 8 * 256 + Loop) << k;
  }
  // The vsync makes the port read 0x5F. Carry is clear whenever the second loop reads it, so RRA
  // shifts a 0 into bit 7 and leaves 0x2F.
  EXPECT_EQ(machine.m.ReadMemory(0x8100), 0x5F >> 1);  // A after RRA, vsync on
}

// An interrupt acknowledged more than 32 lines late delays the requests behind it (the
// gate array clears bit 5 of its line counter); the vsync stays with them, as the gate
// array's reset of its counter at every vsync keeps them together: one request in six
// still finds the vsync on.
TEST(CpcMachineTest, VsyncStaysWithTheRequestsAfterALateAcknowledge) {
  // The wait takes 800 * 7 us = 5.6 ms, while the first request comes at 3.328 ms. It is thus
  // acknowledged about 2.27 ms late, more than the 32 lines (2.048 ms) that trigger the delay.
  Machine machine(R"(
 di
 ld hl,handler
 ld (0x0039),hl
 ld bc,0x7f8c
 out (c),c
 ld bc,800
wait: dec bc
 ld a,b
 or c
 jr nz,wait
 ei
lp: nop
 jr lp
handler:
 push af
 push bc
 ld b,0xf5
 in a,(c)
read: pop bc
 pop af
 ei
 ret
)");
  std::vector<std::pair<std::uint64_t, bool>> reads;
  // Stops between IN and POP BC, while A still holds the port value; its bit 0 is the vsync. The
  // address follows from the length of the instructions before it.
  machine.m.SetBreakpoint(0x801E, [&] {  // read
    reads.emplace_back(machine.m.tstates(), (machine.m.registerValue(CpcRegister::AF) >> 8) & 1);
    return true;
  });
  ASSERT_TRUE(machine.m.Run(10 * 19968)) << machine.m.error();
  ASSERT_GE(reads.size(), 50u);
  // The first acknowledge came 2 ms after its request, more than 32 lines.
  EXPECT_GT(reads[0].first, 13312u + 32 * 256);
  // The test does not presume which interrupt sees the vsync first, only that it is one of the
  // first six and that exactly each sixth one after it does too.
  int first = -1;
  for (std::size_t k = 0; k < reads.size(); ++k) {
    if (reads[k].second && first < 0) first = static_cast<int>(k);
    if (first >= 0) {
      EXPECT_EQ(reads[k].second, (k - first) % 6 == 0) << k;
    }
  }
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 6);
}

// ---- strictness ----

struct ErrorCase {
  const char* name;
  const char* code;
  const char* message;  // part of the error text
};

// Each case must make Run return false: a program that got past the forbidden step would reach JR
// $ and end normally. The writes to 0xA800 and 0xB000 are themselves allowed; the error comes when
// the firmware is next needed, by a call or by its interrupt handler. In the last case four pushes
// from 0x0045 reach down to 0x003D.
TEST(CpcMachineTest, ForbiddenActionsStopWithAClearError) {
  const ErrorCase cases[] = {
      {"write outside the map", " ld a,1\n ld (0xa701),a", "write of 0x01 to 0xA701 at PC 0x8003"},
      {"read outside the map", " ld a,(0x0010)", "read at 0x0010"},
      {"execution outside player code", " jp 0x9000", "execution at 0x9000"},
      {"unserved firmware entry", " call 0xbb18", "0xBB18"},
      {"firmware call after the mode write", " ld bc,0x7f8c\n out (c),c\n call 0xbc7a",
       "CAS IN CLOSE"},
      {"firmware call after writing firmware memory", " ld a,1\n ld (0xa800),a\n call 0xbc7a",
       "firmware memory at 0xA800"},
      {"firmware interrupt after writing firmware memory",
       " ld a,1\n ld (0xb000),a\n ei\nlp: nop\n jr lp", "the firmware's interrupt handler"},
      {"CAS IN OPEN before KL INIT BACK", " ld b,1\n ld hl,0x8000\n ld de,0x4000\n call 0xbc77",
       "before KL INIT BACK"},
      {"KL INIT BACK of another ROM", " ld c,0\n ld de,0x40\n ld hl,0xabff\n call 0xbcce", "ROM 0"},
      {"other port", " ld bc,0xbc00\n out (c),c", "port 0xBC00"},
      {"port read", " ld b,0xf4\n in a,(c)", "IN from port 0xF4"},
      {"port read other than the PPI's port B", " ld b,0xf6\n in a,(c)", "IN from port 0xF6"},
      {"RAM configuration the player does not use", " ld bc,0x7fc2\n out (c),c", "0xC2"},
      {"upper ROM read", " ld bc,0x7f84\n out (c),c\n ld a,(0xc000)", "upper ROM"},
      {"undocumented ED code", " db 0xed,0x00", "0xED 0x00"},
      {"prefix without effect", " db 0xdd,0x00", "0xDD 0x00"},
      {"interrupt in IM 2", " im 2\n ei\nlp: nop\n jr lp", "IM 2"},
      {"stack outside the map", " ld sp,0x0045\n push af\n push af\n push af\n push af", "write"},
  };
  for (const ErrorCase& c : cases) {
    Machine machine(std::string(" di\n") + c.code + "\n jr $");
    EXPECT_FALSE(machine.m.Run(100000)) << c.name;
    EXPECT_NE(machine.m.error().find(c.message), std::string::npos)
        << c.name << ": " << machine.m.error();
  }
}

TEST(CpcMachineTest, ATightenedMapRefusesWhatTheDefaultAllows) {
  CpcMachineSettings settings = TestSettings();
  // Takes out the screen's range, which the default map has and RenderScreenUsesTheModeAndInksSet
  // writes to, so the same store at 0xC000 must now fail.
  settings.memoryMap.erase(
      std::remove_if(settings.memoryMap.begin(), settings.memoryMap.end(),
                     [](const CpcMemoryRange& r) { return r.first == 0xC000; }),
      settings.memoryMap.end());
  Machine machine(" ld a,1\n ld (0xc000),a\n jr $", settings);
  EXPECT_FALSE(machine.m.Run(1000));
  EXPECT_NE(machine.m.error().find("0xC000"), std::string::npos) << machine.m.error();
}

// 0xA000 + 0x800 ends at 0xA800, above the workspace base 0xA6FB that KL INIT BACK returns. 0x9C00
// + 2681 ends at 0xA679 and fits. After a good load the machine is as the firmware leaves it:
// interrupts on, a JP to its handler at 0x0038 and the gate array port 0x7F in B'.
TEST(CpcMachineTest, ProgramsMustFitBelowHimem) {
  CpcMachine m(CpcMachineSettings{}, nullptr);
  std::vector<std::uint8_t> file =
      HeaderedFile("TOO.BIN", 0xA000, 0xA000, std::vector<std::uint8_t>(0x800, 0));
  EXPECT_FALSE(m.LoadProgram(file));
  EXPECT_NE(m.error().find("HIMEM"), std::string::npos) << m.error();
  file = HeaderedFile("FITS.BIN", 0x9C00, 0xA400, std::vector<std::uint8_t>(2681, 0));
  EXPECT_TRUE(m.LoadProgram(file)) << m.error();
  EXPECT_EQ(m.pc(), 0xA400);
  EXPECT_EQ(m.sp(), 0xBFFA);
  EXPECT_TRUE(m.interruptsEnabled());
  EXPECT_EQ(Word(m, 0x0039), FirmwareInterruptHandler);
  EXPECT_EQ(m.mainRam()[0x0038], 0xC3);
  EXPECT_EQ(m.registerValue(CpcRegister::BC2) >> 8, 0x7F);
  std::vector<std::uint8_t> noHeader(200, 0);
  EXPECT_FALSE(m.LoadProgram(noHeader));
}

// If an interrupt is taken on resuming at lp, its handler returns to the same address before the
// NOP has run. Calling back again there would show as a step of only 44 T-states.
TEST(CpcMachineTest, ABreakpointCallsOnceWhenAnInterruptComesBetweenStopAndResume) {
  Machine machine(R"(
 di
 ld hl,handler
 ld (0x0039),hl
 ei
lp: nop
 jr lp
handler:
 ei
 ret
)");
  std::vector<std::uint64_t> stops;
  machine.m.SetBreakpoint(0x8008, [&] {  // lp
    stops.push_back(machine.m.tstates());
    return false;
  });
  // Each Run ends at the breakpoint long before its second is up. 10000 turns of 4 us make 40 ms,
  // enough for about 12 interrupts.
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(machine.m.Run(1000000)) << machine.m.error();
  ASSERT_GT(machine.m.interruptCount(), 5u);
  // Between two stops one pass of the loop (16 T), with or without an interrupt
  // (acknowledge 16, JP at 0x0038 12, EI 4, RET 12).
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const std::uint64_t step = stops[i] - stops[i - 1];
    ASSERT_TRUE(step == 16 || step == 16 + 44) << "stop " << i << ": " << step;
  }
}

TEST(CpcMachineTest, BreakpointStopsBeforeTheInstructionAndResumes) {
  Machine machine(" di\n nop\nhere: nop\n jr $");
  int hits = 0;
  machine.m.SetBreakpoint(0x8002, [&] {
    ++hits;
    return false;
  });
  ASSERT_TRUE(machine.m.Run(1000));
  EXPECT_EQ(machine.m.pc(), 0x8002);
  EXPECT_EQ(machine.m.tstates(), 8u);
  // Resuming runs the instruction at the breakpoint without calling back again, otherwise the
  // program would never get past it.
  ASSERT_TRUE(machine.m.Run(1000));
  EXPECT_TRUE(machine.m.halted());
  EXPECT_EQ(hits, 1);
}

// ---- a loader as the player's, on the default memory map ----

// Loads TEST.BK0 to 0x0040 and TEST.BK1 to block 4 the way the player does, parks the
// glyph table on the screen meanwhile, then takes interrupts and ROMs over. Everything
// but its first jump lies above 0xA421, out of reach of bank 0. IX is saved around the
// disc calls, which change it.
constexpr const char* PlayerLikeLoader = R"(
 jp start
 ds 0x1f
start:
 ld a,(0xa700)
 push af
 ld c,7
 ld de,0x0040
 ld hl,0xabff
 call 0xbcce
 pop af
 ld (0xa700),a
 ld hl,0x9c00
 ld de,0xc000
 ld bc,0x800
 ldir
 ld ix,table
nextbank:
 ld a,(ix+0)
 or a
 jr z,loaded
 ld b,0x7f
 ld c,a
 out (c),c
 ld b,12
 ld hl,filename
 ld e,(ix+1)
 ld d,(ix+2)
 push ix
 push de
 call 0xbc77
 pop hl
stop: jr nc,stop
 call 0xbc83
 call 0xbc7a
 pop ix
 ld hl,digit
 inc (hl)
 inc ix
 inc ix
 inc ix
 jr nextbank
loaded:
 di
 ld hl,0xc000
 ld de,0xa800
 ld bc,0x800
 ldir
 ld hl,handler
 ld (0x0039),hl
 ei
 ld bc,0x7f8c
 out (c),c
 ld hl,inks
 xor a
inkloop:
 out (c),a
 inc b
 outi
 inc a
 cp 17
 jr nz,inkloop
 ld sp,0xa700
play:
 halt
 jr play
handler:
 push af
 ld a,(count)
 inc a
 ld (count),a
 pop af
 ei
 ret
count: db 0
filename: db "TEST    .BK"
digit: db "0"
table: db 0xc0
 dw 0x0040
 db 0xc4
 dw 0x4000
 db 0
inks: db 0x54,0x4b,0x4c,0x55,0x56,0x57,0x58,0x59,0x5a,0x5b,0x5c,0x5d,0x5e,0x5f,0x40,0x42,0x44
)";

// Builds a disc and a program as the player has them: a 2048-byte glyph table at 0x9C00 with the
// loader behind it at 0xA400. Bank 0 overwrites the table's place, so the loader first copies it
// to the screen. It moves it to 0xA800 only after the last disc call, as writing to firmware
// memory rules out further calls.
struct PlayerLikeRun {
  explicit PlayerLikeRun(bool withSecondBank, bool loopAbove0xA421 = true)
      : m(Settings(), MakeFolderFileSource(folder.path().string())) {
    // Loaded at 0x0040, 41954 bytes end at 0xA421. The padding of 0x1F bytes behind the 3-byte JP
    // puts start at 0xA422, the first byte bank 0 leaves alone.
    bank0.resize(41954);
    for (std::size_t i = 0; i < bank0.size(); ++i) bank0[i] = static_cast<std::uint8_t>(i * 7);
    bank1.assign(16384, 0x3C);
    WriteFileBytes(folder.path() / "TEST.BK0", HeaderedFile("TEST.BK0", 0x0040, 0, bank0));
    if (withSecondBank)
      WriteFileBytes(folder.path() / "test.bk1", HeaderedFile("TEST.BK1", 0x4000, 0, bank1));
    std::vector<std::uint8_t> body(2048);
    for (int i = 0; i < 2048; ++i) body[i] = static_cast<std::uint8_t>(i ^ 0xA5);
    std::string source = PlayerLikeLoader;
    if (!loopAbove0xA421) {  // without the padding and the glyph copy the loop starts at 0xA417
      // Both texts must match the loader's source exactly: if one is not found, find returns npos
      // and replace throws.
      for (const std::string cut :
           {" jp start\n ds 0x1f\n", " ld hl,0x9c00\n ld de,0xc000\n ld bc,0x800\n ldir\n"})
        source.replace(source.find(cut), cut.size(), "");
    }
    const std::vector<std::uint8_t> code = Assemble(source, "0xA400");
    // With the 2048 bytes of table this makes at most 2635 bytes from 0x9C00, less than the 2681
    // that ProgramsMustFitBelowHimem loads at the same address.
    EXPECT_LE(code.size(), 587u);
    body.insert(body.end(), code.begin(), code.end());
    EXPECT_TRUE(m.LoadProgram(HeaderedFile("TEST.BIN", 0x9C00, 0xA400, body))) << m.error();
  }
  static CpcMachineSettings Settings() {
    CpcMachineSettings s;
    s.startDrive = 1;
    return s;
  }
  TempFolder folder;
  CpcMachine m;
  std::vector<std::uint8_t> bank0, bank1;
};

TEST(CpcMachineTest, APlayerLikeLoaderRunsWithinTheDefaultMap) {
  PlayerLikeRun run(true);
  CpcMachine& m = run.m;
  ASSERT_TRUE(m.Run(30000000)) << m.error();
  // The final loop is a HALT with interrupts on, which keeps waking up and so does not count as
  // halted.
  EXPECT_FALSE(m.halted());
  EXPECT_TRUE(m.takenOver());
  EXPECT_TRUE(std::equal(run.bank0.begin(), run.bank0.end(), m.mainRam() + 0x40));
  EXPECT_TRUE(std::equal(run.bank1.begin(), run.bank1.end(), m.extraBlock(4)));
  for (int i = 0; i < 2048; ++i)
    ASSERT_EQ(m.mainRam()[0xA800 + i], static_cast<std::uint8_t>(i ^ 0xA5)) << i;
  EXPECT_EQ(m.screenMode(), 0);
  // The loader sets pens 0 to 16 from its table, the last being the border. OUTI lowers B before
  // it writes, which is why the loop raises B first to stay on port 0x7F.
  EXPECT_EQ(m.inkCode(0), 0x54);
  EXPECT_EQ(m.inkCode(16), 0x44);
  EXPECT_EQ(m.ramConfiguration(), 0xC4);
  EXPECT_TRUE(m.messages().empty());
  for (const CpcFirmwareCall& call : m.firmwareCalls()) EXPECT_EQ(call.driveByte, 1) << call.entry;
  // One KL INIT BACK, then open, read and close for each of the two banks.
  EXPECT_EQ(m.firmwareCalls().size(), 1u + 3 * 2);
  // The firmware took the first interrupts, the loader's handler all later ones.
  const std::uint64_t before = m.interruptCount();
  ASSERT_TRUE(m.Run(1000000)) << m.error();
  // The window may open or close just before or after a request, hence the tolerance of one.
  EXPECT_NEAR(static_cast<double>(m.interruptCount() - before), 1000000.0 / 3328, 1);
}

TEST(CpcMachineTest, RunningCodeThatABankOverwroteIsAnError) {
  // Bank 0 up to 0xA421 covers the loader's loop when it lies below 0xA422.
  PlayerLikeRun run(true, /*loopAbove0xA421=*/false);
  EXPECT_FALSE(run.m.Run(30000000));
  EXPECT_NE(run.m.error().find("overwritten by the load of TEST    .BK0"), std::string::npos)
      << run.m.error();
}

TEST(CpcMachineTest, APlayerLikeLoaderStopsAtAMissingBank) {
  PlayerLikeRun run(false);
  ASSERT_TRUE(run.m.Run(30000000)) << run.m.error();
  // The failed open leaves the loader in a JR NC to itself. No DI has run by then, so such a jump
  // counts as halted with the firmware's interrupts still on.
  EXPECT_TRUE(run.m.halted());
  EXPECT_FALSE(run.m.takenOver());
  ASSERT_EQ(run.m.messages().size(), 1u);
  EXPECT_EQ(run.m.messages()[0], "TEST    .BK1 not found");
}

// ---- the screen ----

struct PixelCase {
  int mode;
  std::uint8_t byte;
  int pens[8];  // of the 8 screen pixels (640 wide) the byte covers
};

// A byte covers 8 screen pixels in each mode: two pixels of four in modes 0 and 3, four of two in
// mode 1, eight of one in mode 2. The pens' bits are scattered: in mode 0 the left pixel takes pen
// bits 0 to 3 from bits 7, 3, 5 and 1, so 0x2A gives 2 + 4 + 8 = pen 14.
TEST(CpcScreenTest, ScreenBytesShowTheirPensInEachMode) {
  const PixelCase cases[] = {
      {0, 0x80, {1, 1, 1, 1, 0, 0, 0, 0}},  // left pixel pen bit 0 in bit 7
      {0, 0x2A, {4 | 2 | 8, 4 | 2 | 8, 4 | 2 | 8, 4 | 2 | 8, 0, 0, 0, 0}},  // bits 5,3,1
      {0, 0x55, {0, 0, 0, 0, 15, 15, 15, 15}},
      {1, 0x88, {3, 3, 0, 0, 0, 0, 0, 0}},
      {1, 0x12, {0, 0, 0, 0, 2, 2, 1, 1}},  // pixel 2: bit 1; pixel 3: bit 4
      {2, 0xA1, {1, 0, 1, 0, 0, 0, 0, 1}},
      {3, 0xFF, {3, 3, 3, 3, 3, 3, 3, 3}},
  };
  std::uint8_t inks[16];
  for (int p = 0; p < 16; ++p) inks[p] = HardwareInkCodes[p];  // pen p shows ink p
  std::vector<std::uint8_t> screen(0x4000, 0), rgb(CpcScreenWidth * CpcScreenHeight * 3);
  for (const PixelCase& c : cases) {
    // Cell 1 of character row 1, scan line 2: screen pixel row 8 + 2, x from 8.
    screen.assign(0x4000, 0);
    screen[80 * 1 + 1 + 0x800 * 2] = c.byte;
    RenderCpcScreen(screen.data(), c.mode, inks, rgb.data());
    for (int px = 0; px < 8; ++px) {
      for (int twice = 0; twice < 2; ++twice) {
        const std::size_t at =
            (static_cast<std::size_t>(2 * 10 + twice) * CpcScreenWidth + 8 + px) * 3;
        const std::uint32_t got = (rgb[at] << 16) | (rgb[at + 1] << 8) | rgb[at + 2];
        EXPECT_EQ(got, InkRgb[c.pens[px]])
            << "mode " << c.mode << " byte " << int(c.byte) << " px " << px;
      }
    }
    // The pixel just left of the cell must still show pen 0, so the byte has not spilled over;
    // only its blue part is compared.
    const std::size_t corner = (static_cast<std::size_t>(2 * 10) * CpcScreenWidth + 7) * 3;
    EXPECT_EQ(rgb[corner + 2], InkRgb[0] & 0xFF);
  }
}

TEST(CpcScreenTest, EveryHardwareColourHasAnInk) {
  for (int ink = 0; ink < InkCount; ++ink)
    EXPECT_EQ(HardwareInkRgb(HardwareInkCodes[ink]), InkRgb[ink]);
  // The gate array has 32 colour codes for 27 colours, so some codes repeat a colour: 0x41 shows
  // ink 13 and 0x50 ink 1.
  EXPECT_EQ(HardwareInkRgb(0x41), InkRgb[13]);
  EXPECT_EQ(HardwareInkRgb(0x50), InkRgb[1]);
}

TEST(CpcMachineTest, RenderScreenUsesTheModeAndInksSet) {
  Machine machine(R"(
 di
 ld bc,0x7f01
 out (c),c
 ld c,0x4c
 out (c),c
 ld c,0x8e
 out (c),c
 ld a,0x80
 ld (0xc000),a
 jr $
)");
  ASSERT_TRUE(machine.m.Run(1000)) << machine.m.error();
  std::vector<std::uint8_t> rgb;
  // The vector goes in empty and RenderScreen sizes it. In mode 2, 0x80 lights only the first
  // pixel with pen 1; the second shows pen 0, whose colour the program never sets.
  machine.m.RenderScreen(rgb);
  ASSERT_EQ(rgb.size(), 640u * 400 * 3);
  EXPECT_EQ(rgb[0], 0xFF);  // pen 1, bright red, at the top left pixel
  EXPECT_EQ(rgb[1], 0x00);
  EXPECT_EQ(rgb[3], 0x00);  // pen 0: firmware blue
  EXPECT_EQ(rgb[5], 0x7F);
  EXPECT_EQ(rgb[640 * 3], 0xFF);  // the line shown twice
}

}  // namespace
}  // namespace trameline
