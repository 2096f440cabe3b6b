#include "cpc/dsk_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "cpc/output_set.h"
#include "cpc/run_disc.h"
#include "model/data_disc_reader.h"
#include "support/formats_page.h"
#include "support/log_recorder.h"
#include "support/player_harness.h"
#include "support/temp_folder.h"

namespace trameline {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) ^ (i >> 8));
  return bytes;
}

// "F<i>" (built in two steps: GCC 12 misreads FileName(i) as an overlap).
std::string FileName(std::size_t i) {
  std::string name = "F";
  name += std::to_string(i);
  return name;
}

std::string Padded8(std::string s) {
  s.resize(8, ' ');
  return s;
}

// Directory entries, extents, record counts and block allocation, read back with the
// project's own reader, for the sizes where the layout changes.
TEST(DataDisc, FilesOfEverySizeReadBack) {
  const std::size_t sizes[] = {0, 1, 127, 128, 1023, 1024, 16383, 16384, 16385, 41966};
  std::vector<DiscFile> files;
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    files.push_back({FileName(i), "BIN", Pattern(sizes[i], static_cast<int>(i))});

  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(BuildDataDisc(files, image, error)) << error;
  EXPECT_EQ(image.size(), 256u + 40u * 4864u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data()), 34),
            "EXTENDED CPC DSK File\r\nDisk-Info\r\n");

  DataDiscReader reader;
  ASSERT_TRUE(reader.Open(image, error)) << error;
  int expectedBlock = 2;  // blocks 0 and 1 hold the directory
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::size_t size = sizes[i];
    std::vector<const DiscDirectoryEntry*> extents;
    for (const auto& e : reader.entries())
      if (e.name == Padded8(FileName(i))) extents.push_back(&e);
    const std::size_t wantExtents = size == 0 ? 1 : (size + 16383) / 16384;
    ASSERT_EQ(extents.size(), wantExtents) << size;
    std::size_t records = 0, blocks = 0;
    for (std::size_t x = 0; x < extents.size(); ++x) {
      EXPECT_EQ(extents[x]->extent, static_cast<int>(x));
      EXPECT_EQ(extents[x]->user, 0);
      EXPECT_EQ(extents[x]->extension, "BIN");
      EXPECT_LE(extents[x]->recordCount, 128);
      if (x + 1 < extents.size()) {
        EXPECT_EQ(extents[x]->recordCount, 128);
      }
      records += extents[x]->recordCount;
      for (int b : extents[x]->blocks) EXPECT_EQ(b, expectedBlock++);
      blocks += extents[x]->blocks.size();
    }
    EXPECT_EQ(records, (size + 127) / 128) << size;
    EXPECT_EQ(blocks, (size + 1023) / 1024) << size;

    std::vector<std::uint8_t> back;
    ASSERT_TRUE(reader.ReadFile(FileName(i), "BIN", back));
    ASSERT_EQ(back.size(), (size + 127) / 128 * 128);
    EXPECT_TRUE(std::equal(files[i].bytes.begin(), files[i].bytes.end(), back.begin())) << size;
  }
}

TEST(DataDisc, SectorNumbersAndFormat) {
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(BuildDataDisc({}, image, error));
  EXPECT_EQ(image[0x30], 40);
  EXPECT_EQ(image[0x31], 1);
  for (int t = 0; t < 40; ++t) {
    const std::uint8_t* info = image.data() + 256 + t * 4864;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(info), 12), "Track-Info\r\n");
    EXPECT_EQ(info[0x10], t);
    EXPECT_EQ(info[0x14], 2);
    EXPECT_EQ(info[0x15], 9);
    int seen = 0;
    for (int s = 0; s < 9; ++s) {
      const std::uint8_t* id = info + 0x18 + 8 * s;
      EXPECT_EQ(id[0], t);
      EXPECT_GE(id[2], 0xC1);
      EXPECT_LE(id[2], 0xC9);
      seen |= 1 << (id[2] - 0xC1);
      EXPECT_EQ(id[6] | id[7] << 8, 512);
    }
    EXPECT_EQ(seen, 0x1FF);
  }
  DataDiscReader reader;
  ASSERT_TRUE(reader.Open(image, error));
  EXPECT_TRUE(reader.entries().empty());  // an empty directory is all 0xE5
}

// The layout pinned in bytes, independently of the reader: a directory entry, the
// sector interleave and where known blocks land in the image.
TEST(DataDisc, GoldenBytes) {
  const std::vector<std::uint8_t> bin = Pattern(1500, 1), bank = Pattern(5000, 2);
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(BuildDataDisc({{"FILM", "BIN", bin}, {"FILM", "BK0", bank}}, image, error)) << error;
  ASSERT_EQ(image.size(), 256u + 40u * 4864u);

  const std::uint8_t order[9] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
  for (int s = 0; s < 9; ++s) EXPECT_EQ(image[256 + 0x18 + 8 * s + 2], order[s]) << s;

  // Directory: block 0 is logical sectors 0 and 1, track 0 sectors C1 (first on the
  // track, at 0x200) and C2.
  const std::uint8_t entry0[32] = {0x00, 'F', 'I', 'L',  'M',  ' ',  ' ',  ' ',  ' ',
                                   'B',  'I', 'N', 0x00, 0x00, 0x00, 0x0C, 0x02, 0x03};
  const std::uint8_t entry1[32] = {0x00, 'F',  'I',  'L',  'M',  ' ',  ' ',  ' ',  ' ',  'B', 'K',
                                   '0',  0x00, 0x00, 0x00, 0x28, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 0x200, image.begin() + 0x220),
            std::vector<std::uint8_t>(entry0, entry0 + 32));
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 0x220, image.begin() + 0x240),
            std::vector<std::uint8_t>(entry1, entry1 + 32));
  EXPECT_EQ(image[0x240], 0xE5);  // the unused entries

  // Block 2 is logical sectors 4 and 5: track 0 sectors C5 (9th on the track) and C6 (2nd).
  EXPECT_EQ(image[0x200 + 8 * 512], bin[0]);
  EXPECT_EQ(image[0x200 + 1 * 512], bin[512]);
  // Block 3 starts with C7 (4th); block 5, the bank's second, with track 1's C2 (3rd).
  EXPECT_EQ(image[0x200 + 3 * 512], bin[1024]);
  EXPECT_EQ(image[256 + 4864 + 256 + 2 * 512], bank[1024]);
}

TEST(DataDisc, DiscFullIsAClearErrorAndLeavesNoImage) {
  const TempFolder dir("dsk_full");
  const std::string path = dir.File("full.DSK");
  { std::ofstream(path) << "an older image"; }

  // 178 KB of data blocks: 179 KB does not fit.
  std::vector<DiscFile> files = {{"BIG", "BIN", Pattern(179 * 1024, 1)}};
  std::string error;
  EXPECT_FALSE(WriteDataDisc(path, files, error));
  EXPECT_NE(error.find("disc full"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));

  // 65 files need 65 directory entries: only 64 exist.
  std::vector<DiscFile> many;
  for (int i = 0; i < 65; ++i) many.push_back({FileName(i), "BIN", Pattern(10, i)});
  std::vector<std::uint8_t> image;
  EXPECT_FALSE(BuildDataDisc(many, image, error));
  many.pop_back();
  EXPECT_TRUE(BuildDataDisc(many, image, error)) << error;

  // Exactly the 178 data blocks fit.
  files = {{"BIG", "BIN", Pattern(178 * 1024, 1)}};
  EXPECT_TRUE(WriteDataDisc(path, files, error)) << error;
}

TEST(DataDisc, RejectsWhatIsNoDiscImage) {
  DataDiscReader reader;
  std::string error;
  EXPECT_FALSE(reader.Open({}, error));
  EXPECT_FALSE(reader.Open(std::vector<std::uint8_t>(300, 0x41), error));
  std::vector<std::uint8_t> image;
  ASSERT_TRUE(BuildDataDisc({{"A", "BIN", Pattern(5000, 3)}}, image, error));
  image.resize(image.size() / 2);  // truncated
  EXPECT_FALSE(reader.Open(image, error));
}

// Headers that claim more than the image holds or than its track table has room for
// are refused, without reading past the image (the sanitizer build checks).
TEST(DataDisc, RefusesHeadersThatClaimTooMuch) {
  std::vector<std::uint8_t> good;
  std::string error;
  ASSERT_TRUE(BuildDataDisc({{"A", "BIN", Pattern(3000, 1)}}, good, error));
  const auto header = [&](int tracks, int sides, std::size_t size) {
    std::vector<std::uint8_t> image(good.begin(),
                                    good.begin() + static_cast<long>(std::min(size, good.size())));
    image[0x30] = static_cast<std::uint8_t>(tracks);
    image[0x31] = static_cast<std::uint8_t>(sides);
    return image;
  };
  std::vector<std::uint8_t> standard = header(255, 1, 256);
  std::memcpy(standard.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
  standard[0x32] = 0x00, standard[0x33] = 0x13;
  struct Case {
    const char* why;
    std::vector<std::uint8_t> image;
    const char* said;
  };
  const Case cases[] = {
      {"255 tracks in 256 bytes", header(255, 1, 256), "room for 204 tracks"},
      {"205 tracks", header(205, 1, good.size()), "room for 204 tracks"},
      {"103 tracks on two sides", header(103, 2, good.size()), "room for 204 tracks"},
      {"no side", header(40, 0, good.size()), "without tracks"},
      {"40 tracks in 256 bytes", header(40, 1, 256), "truncated"},
      {"a standard image of 255 tracks in 256 bytes", standard, "truncated"},
  };
  for (const Case& c : cases) {
    DataDiscReader reader;
    error.clear();
    EXPECT_FALSE(reader.Open(c.image, error)) << c.why;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.why << ": " << error;
  }
}

TEST(DataDisc, SplitsCpcNames) {
  std::string name, ext;
  SplitCpcName("FILM    .BK0", name, ext);
  EXPECT_EQ(name, "FILM    ");
  EXPECT_EQ(ext, "BK0");
  SplitCpcName("MY.CLIP..BK1", name, ext);  // a bank name holding dots
  EXPECT_EQ(name, "MY.CLIP.");
  EXPECT_EQ(ext, "BK1");
  SplitCpcName("DEMO.BIN", name, ext);
  EXPECT_EQ(name, "DEMO    ");
  EXPECT_EQ(ext, "BIN");
}

TEST(RunDisc, BankNamesAmsdosTakes) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"FILM    ", true},
      {"FILM2_X ", true},
      {"MY CLIP ", false},
      {"A.B     ", false},
      {"X:Y     ", false},
      {"Q?      ", false},
      {"\xC3\xA9T\xC3\xA9    ", false},
      {"        ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAmsdosFileName(c.name), c.ok) << c.name;
}

// The warning names the disc name in capitals; a name with letters outside ASCII is
// quoted as typed, whole and valid UTF-8, not upper-cased byte by byte.
TEST(RunDisc, WarningQuotesTheNameTheUserCanRead) {
  const struct {
    const char* dest;
    const char* quoted;
  } cases[] = {
      {"/films/my clip", "\"MY CLIP \""},
      {"/films/\xC3\xA9t\xC3\xA9 2024", "\"\xC3\xA9t\xC3\xA9 2024\""},
      {"a.b", "\"A.B     \""},
      {"/films/d\xC3\xA9mo", "\"d\xC3\xA9mo\""},
  };
  for (const auto& c : cases) {
    LogRecorder log;
    EXPECT_FALSE(WarnIfBankNameUnusable(c.dest, log)) << c.dest;
    ASSERT_EQ(log.lines.size(), 1u) << c.dest;
    EXPECT_EQ(log.lines[0].rfind(std::string("Attention : le nom ") + c.quoted + " contient", 0),
              0u)
        << log.lines[0];
  }
  LogRecorder quiet;
  EXPECT_TRUE(WarnIfBankNameUnusable("/films/film", quiet));
  EXPECT_TRUE(quiet.lines.empty());
}

// The formats page's worked directory: the disc image of the run of its worked bank
// file (a black mode-2 picture, then the same with cell 1 white).
TEST(DataDisc, TheFormatsPageShowsTheDirectoryOfARun) {
  TempFolder folder("page_run");
  CellFrame black{}, second{};
  second[1] = 0xFF;
  const player_harness::Animation a =
      player_harness::ConvertFrames(folder.path(), "film", 2, {black, second}, false);
  OutputSet outputs(a.destPath, "DSK");
  ASSERT_EQ(outputs.Begin(""), "");
  LogRecorder log;
  ASSERT_TRUE(WriteRunDisc(outputs, log));
  std::string reason;
  ASSERT_TRUE(outputs.Commit(reason)) << reason;
  const std::vector<std::uint8_t> image = ReadFileBytes(a.destPath + ".DSK");
  ASSERT_GE(image.size(), 0x240u);
  for (std::size_t at = 0x200; at < 0x240; at += 16) {
    EXPECT_NE(FormatsPage().find(DumpLine(image, at) + "   "), std::string::npos)
        << DumpLine(image, at);
  }
}

}  // namespace
}  // namespace trameline
