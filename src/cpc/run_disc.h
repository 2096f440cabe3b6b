#pragma once
// <dest>.DSK: a data disc holding everything the player needs, so that a conversion can
// be played in an emulator or from a floppy emulator with RUN"NAME.
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "cpc/dsk_image.h"
#include "cpc/output_set.h"

namespace trameline {

// Reads "<dest>.BIN" and the bank files .BK0 to .BK4 of the output set (those it wrote,
// else those on disk) as the disc stores them, each under the player's 8-character bank
// name. Banks that do not exist are listed in missingBanks (by path) and left out.
// False, with the reason in error, when the program image is missing or any file is a
// folder, not a regular file or too large.
bool ReadRunFiles(const OutputSet& outputs, std::vector<DiscFile>& files,
                  std::vector<std::string>& missingBanks, std::string& error);

// Builds "<dest>.DSK" into the output set from the files of ReadRunFiles. Logs
// "Ecriture %s"; on failure logs "Erreur écriture %s" with the reason and writes no
// image. Without allowMissingBanks a missing bank is such a failure (the player would
// stop at it).
bool WriteRunDisc(OutputSet& outputs, LogSink& log, bool allowMissingBanks = true);

// True when every character of the 8-character bank name is one AMSDOS takes in a file
// name (printable ASCII, none of space . : , ; = [ ] < > | / \ ? *), spaces padding the
// end excepted.
bool IsAmsdosFileName(const char name[8]);

// The warning for a bank name of destPath that holds a character AMSDOS does not take
// (the player would not find its banks); "" when the name is fine.
std::string BankNameProblem(const std::string& destPath);

// Logs a warning when the bank name of destPath holds a character AMSDOS does not take:
// the player would not find its banks. Returns true when the name is fine.
bool WarnIfBankNameUnusable(const std::string& destPath, LogSink& log);

}  // namespace trameline
