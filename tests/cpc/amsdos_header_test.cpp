/*
 * Checks the 128-byte AMSDOS header: its name fields, its little-endian numbers and the checksum
 * that HasAmsdosHeader verifies. Headers are built from a path and read back byte by byte. The two
 * ways of cutting a name from a path are contrasted, since the header name stops at the first dot
 * and the bank name does not.
 */
#include "cpc/amsdos_header.h"

#include <gtest/gtest.h>

#include <string>

namespace trameline {
namespace {

std::string Field(const std::uint8_t* h, int at, int n) {
  return std::string(reinterpret_cast<const char*>(h + at), n);
}

TEST(AmsdosHeader, ProgramImageFields) {
  std::uint8_t h[AmsdosHeaderSize];
  BuildAmsdosHeader(h, "/anims/film.BIN", 0x9C00, 2681, 0xA400);
  EXPECT_EQ(h[0], 0);
  EXPECT_EQ(Field(h, 1, 8), "FILM    ");
  EXPECT_EQ(Field(h, 9, 3), "BIN");
  EXPECT_EQ(h[18], 2);
  // Low byte first: 2681 is 0x0A79, stored as 0x79, 0x0A.
  EXPECT_EQ(h[19] | h[20] << 8, 2681);
  EXPECT_EQ(h[21] | h[22] << 8, 0x9C00);
  EXPECT_EQ(h[24] | h[25] << 8, 2681);
  EXPECT_EQ(h[26] | h[27] << 8, 0xA400);
  EXPECT_EQ(Field(h, 28, 34), "--- G\xE9n\xE9r\xE9 par Trameline V1.01 ---");
  EXPECT_EQ(h[64] | h[65] << 8 | h[66] << 16, 2681);
  unsigned sum = 0;
  // Bytes 0 to 66 are summed; the checksum itself follows at 67 and 68.
  for (int i = 0; i <= 66; ++i) sum += h[i];
  EXPECT_EQ(h[67] | h[68] << 8, static_cast<int>(sum & 0xFFFF));
  EXPECT_EQ(h[122], ' ');
  for (int i = 123; i < 128; ++i) EXPECT_EQ(h[i], 0) << i;
  EXPECT_TRUE(HasAmsdosHeader(h, sizeof h));
  // Byte 40 lies in the summed range, so flipping one bit shifts the sum by 1 and the stored
  // checksum no longer matches.
  h[40] ^= 1;
  EXPECT_FALSE(HasAmsdosHeader(h, sizeof h));
}

TEST(AmsdosHeader, NamesUpperCaseOnlyLetters) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"film2.BIN", "FILM2   ", "BIN"},  // digits kept (not 0x12)
      {"a/b/longername12.BIN", "LONGERNA", "BIN"},
      {"x/my.clip.BIN", "MY      ", "CLI"},  // header name stops at the first dot
      {"noext", "NOEXT   ", "   "},
      {"d/f-1_z.BK3", "F-1_Z   ", "BK3"},
  };
  for (const Case& c : cases) {
    std::uint8_t h[AmsdosHeaderSize];
    BuildAmsdosHeader(h, c.path, 0x40, 3, 0);
    EXPECT_EQ(Field(h, 1, 8), c.name) << c.path;
    EXPECT_EQ(Field(h, 9, 3), c.ext) << c.path;
  }
}

TEST(AmsdosHeader, BankNameTakesWholeComponent) {
  // Eight characters fill the array and leave no room for a terminating zero, hence the explicit
  // length in the comparisons.
  char name[8];
  CpcBankName("/tmp/out/film2", name);
  EXPECT_EQ(std::string(name, 8), "FILM2   ");
  CpcBankName("my.clip.x", name);
  EXPECT_EQ(std::string(name, 8), "MY.CLIP.");
  CpcBankName("abcdefghijk", name);
  EXPECT_EQ(std::string(name, 8), "ABCDEFGH");
}

}  // namespace
}  // namespace trameline
