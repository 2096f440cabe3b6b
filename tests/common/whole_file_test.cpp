// Whole files: a reader finds the earlier file or the new one, never a part, and never
// a file a planted link points to.
#include "common/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/file_bytes.h"
#include "support/formats_page.h"
#include "support/temp_folder.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(WholeFile, PiecesReplaceTheEarlierFileAndNoTemporaryStays) {
  TempFolder dir("whole-file");
  const std::string path = dir.File("picture.png");
  ASSERT_TRUE(WriteFileBytes(path, Bytes("earlier, longer bytes")));
  const std::vector<std::uint8_t> head = Bytes("ab"), tail = Bytes("cde");
  std::string reason;
  ASSERT_TRUE(WriteWholeFile(path, {head, tail}, reason, false)) << reason;
  EXPECT_EQ(ReadFileBytes(path), Bytes("abcde"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WholeFile, APlantedLinkIsReplacedNotWrittenThrough) {
  TempFolder dir("whole-file");
  const std::string target = dir.File("elsewhere"), path = dir.File("out.gif");
  ASSERT_TRUE(WriteFileBytes(target, Bytes("keep")));
  fs::create_symlink(target, path);
  const std::vector<std::uint8_t> bytes = Bytes("new");
  std::string reason;
  ASSERT_TRUE(WriteWholeFile(path, {bytes}, reason)) << reason;
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_EQ(ReadFileBytes(target), Bytes("keep"));
}

// A pipe (as a device or a socket) is not replaced by a plain file, and no temporary
// is left beside it.
TEST(WholeFile, APipeAtThePathIsLeftAsItIs) {
  TempFolder dir("whole-file");
  const std::string path = dir.File("sound.wav");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::vector<std::uint8_t> bytes = Bytes("RIFF");
  std::string reason;
  EXPECT_FALSE(WriteWholeFile(path, {bytes}, reason));
  EXPECT_EQ(reason, "ce n'est pas un fichier ordinaire");
  EXPECT_TRUE(fs::is_fifo(path));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WholeFile, AFolderThatIsNotThereGivesTheReason) {
  TempFolder dir("whole-file");
  const std::vector<std::uint8_t> bytes = Bytes("x");
  std::string reason;
  EXPECT_FALSE(WriteWholeFile(dir.File("missing/out.png"), {bytes}, reason));
  EXPECT_EQ(reason, "dossier ou fichier introuvable");
}

TEST(WholeFile, TemporariesAreNamedAfterTheirFile) {
  const std::string prefix = TemporaryPrefix("film.BIN");
  EXPECT_EQ(prefix, TemporaryPrefix("film.BIN"));
  EXPECT_NE(prefix, TemporaryPrefix("film.BK0"));
  EXPECT_TRUE(IsTemporaryName(prefix + "0123abcd", prefix));
  for (const std::string& name : {prefix + "0123abc", prefix + "0123abcde", prefix + "0123ABCD",
                                  TemporaryPrefix("film.BK0") + "0123abcd"}) {
    EXPECT_FALSE(IsTemporaryName(name, prefix)) << name;
  }
  // The formats page's lock file example renames a temporary of the set "film" (whose
  // files all share the prefix of the base name) to film.BK0.
  EXPECT_NE(FormatsPage().find("R\\0 " + TemporaryPrefix("film") + "0badc0de\\0 film.BK0\\0"),
            std::string::npos);
}

TEST(SystemReason, SaysInFrenchWhatTheSystemSaid) {
  const std::pair<int, const char*> cases[] = {
      {ENOSPC, "disque plein"},
      {EACCES, "permission refusée"},
      {EPERM, "permission refusée"},
      {EROFS, "disque en lecture seule"},
      {ENOENT, "dossier ou fichier introuvable"},
      {EDQUOT, "quota du disque dépassé"},
      {ENAMETOOLONG, "nom trop long"},
      {EFBIG, "fichier trop grand"},
      {EIO, "erreur d'entrée-sortie"},
      {EISDIR, "c'est un dossier"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(SystemReason(error), text) << error;
}

}  // namespace
}  // namespace trameline
