#include "cpc/run_disc.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cpc/amsdos_header.h"
#include "cpc/dsk_image.h"

namespace trameline {
namespace {

constexpr int PlayerBanks = 5;  // the player reads .BK0 to .BK4 and nothing behind them

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

bool IsAmsdosFileName(const char name[8]) {
  int length = 8;
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length == 0) return false;
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::strchr(".:,;=[]<>|/\\?*", c) != nullptr) return false;
  }
  return true;
}

bool WarnIfBankNameUnusable(const std::string& destPath, LogSink& log) {
  char name[8];
  CpcBankName(destPath, name);
  if (IsAmsdosFileName(name)) return true;
  // The disc name is shown as it goes on the disc, in capitals; a name with letters
  // outside ASCII is shown as typed, since capitals made byte by byte would garble it.
  std::string shown(name, 8);
  const std::size_t slash = destPath.find_last_of('/');
  const std::string_view component =
      std::string_view(destPath).substr(slash == std::string::npos ? 0 : slash + 1);
  for (const char c : component) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      shown.assign(component);
      break;
    }
  }
  log.AddLogLine("Attention : le nom \"" + shown +
                 "\" contient un caractère qu'AMSDOS refuse dans un nom de fichier ; "
                 "le lecteur CPC ne trouvera pas ses banques.");
  return false;
}

bool WriteRunDisc(const std::string& destPath, LogSink& log) {
  const std::string discPath = destPath + ".DSK";
  log.AddLogLine("Ecriture " + discPath);

  char bankName[8];
  CpcBankName(destPath, bankName);
  const std::string name(bankName, 8);

  std::vector<DiscFile> files;
  DiscFile program{name, "BIN", {}};
  if (!ReadWholeFile(destPath + ".BIN", program.bytes)) {
    log.AddLogLine("Erreur écriture " + discPath + " : " + destPath + ".BIN introuvable");
    std::remove(discPath.c_str());
    return false;
  }
  files.push_back(std::move(program));  // first on the disc, so menus start it
  for (int n = 0; n < PlayerBanks; ++n) {
    const std::string extension = "BK" + std::to_string(n);
    DiscFile bank{name, extension, {}};
    if (ReadWholeFile(destPath + "." + extension, bank.bytes)) files.push_back(std::move(bank));
  }

  std::string error;
  if (!WriteDataDisc(discPath, files, error)) {
    log.AddLogLine("Erreur écriture " + discPath + " : " + error);
    return false;
  }
  return true;
}

}  // namespace trameline
