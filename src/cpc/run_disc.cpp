/*
 * Packs a run's program image and bank files into one disc image, and checks that the run's bank
 * name can be used under AMSDOS. WriteRunDisc lets ReadRunFiles collect the files, passes them to
 * BuildDataDisc and stores the image through the output set. ReadRunFiles and BankNameProblem both
 * take the name from CpcBankName, so the name checked is the one the disc files carry. They hand
 * problems back as text, and their callers here do the logging.
 */
#include "cpc/run_disc.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/regular_file.h"
#include "cpc/amsdos_header.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/dsk_image.h"

namespace trameline {
namespace {}  // namespace

// Trailing spaces are cut off first as padding, so a space is refused only inside the name: "AB"
// padded to eight passes, "A B" does not. A name of spaces alone is refused too.
bool IsAmsdosFileName(const char name[8]) {
  int length = 8;
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length == 0) return false;
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
    // A zero byte would match the terminator of this list; the range test above has already
    // refused it.
    if (std::strchr(".:,;=[]<>|/\\?*", c) != nullptr) return false;
  }
  return true;
}

std::string BankNameProblem(const std::string& destPath) {
  char name[8];
  CpcBankName(destPath, name);
  if (IsAmsdosFileName(name)) return {};
  // The disc name is shown as it goes on the disc, in capitals; a name with letters
  // outside ASCII is shown as typed, since capitals made byte by byte would garble it.
  std::string shown(name, 8);
  const std::size_t slash = destPath.find_last_of('/');
  // A view into destPath, not a copy. Without a slash the whole path is the component.
  const std::string_view component =
      std::string_view(destPath).substr(slash == std::string::npos ? 0 : slash + 1);
  for (const char c : component) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      shown.assign(component);
      break;
    }
  }
  return "Attention : le nom \"" + shown +
         "\" contient un caractère qu'AMSDOS refuse dans un nom de fichier ; "
         "le lecteur CPC ne trouvera pas ses banques.";
}

bool WarnIfBankNameUnusable(const std::string& destPath, LogSink& log) {
  const std::string problem = BankNameProblem(destPath);
  if (problem.empty()) return true;
  log.AddLogLine(problem);
  return false;
}

// On false, files may already hold the program and some banks, so the lists are of use only after
// a true return.
bool ReadRunFiles(const OutputSet& outputs, std::vector<DiscFile>& files,
                  std::vector<std::string>& missingBanks, std::string& error) {
  const std::string& destPath = outputs.destPath();
  char bankName[8];
  CpcBankName(destPath, bankName);
  const std::string name(bankName, 8);
  files.clear();
  missingBanks.clear();

  DiscFile program{name, "BIN", {}};
  const std::string programPath = destPath + ".BIN";
  // The bytes come from the output set's current path, while messages name the file by its
  // destination path.
  const FileRead read =
      ReadRegularFile(outputs.CurrentPath("BIN"), ProgramImageFileSize, program.bytes);
  if (!read.ok()) {
    error = read.status == FileReadStatus::Missing
                ? programPath + " introuvable"
                : DescribeFileRead(programPath, read, "a program image", ProgramImageFileSize);
    return false;
  }
  files.push_back(std::move(program));  // first on the disc, so menus start it
  // A missing bank does not end the loop, so the caller learns of all of them at once; a bank that
  // is there but cannot be read ends it.
  for (int n = 0; n < PlayerBankCount; ++n) {
    const std::string extension = "BK" + std::to_string(n);
    const std::string path = destPath + "." + extension;
    DiscFile bank{name, extension, {}};
    const FileRead bankRead =
        ReadRegularFile(outputs.CurrentPath(extension), BankFileMaxSize(n), bank.bytes);
    if (bankRead.ok()) {
      files.push_back(std::move(bank));
    } else if (bankRead.status == FileReadStatus::Missing) {
      missingBanks.push_back(path);
    } else {
      error = DescribeFileRead(path, bankRead, "a bank file", BankFileMaxSize(n));
      return false;
    }
  }
  return true;
}

bool WriteRunDisc(OutputSet& outputs, LogSink& log, bool allowMissingBanks) {
  const std::string discPath = outputs.FinalPath("DSK");
  log.AddLogLine("Ecriture " + discPath);

  std::vector<DiscFile> files;
  std::vector<std::string> missing;
  std::string error;
  if (!ReadRunFiles(outputs, files, missing, error)) {
    log.AddLogLine("Erreur écriture " + discPath + " : " + error);
    return false;
  }
  // Missing banks have not failed ReadRunFiles; whether they matter is decided here. The message
  // joins their paths, as in "x.BK1, x.BK3 introuvables".
  if (!missing.empty() && !allowMissingBanks) {
    std::string list;
    for (const std::string& path : missing) list += (list.empty() ? "" : ", ") + path;
    log.AddLogLine("Erreur écriture " + discPath + " : " + list +
                   (missing.size() == 1 ? " introuvable" : " introuvables"));
    return false;
  }

  std::vector<std::uint8_t> image;
  if (!BuildDataDisc(files, image, error)) {
    log.AddLogLine("Erreur écriture " + discPath + " : " + error);
    return false;
  }
  return outputs.Write("DSK", {image}, log, false);
}

}  // namespace trameline
