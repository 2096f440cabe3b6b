#pragma once
// <dest>.DSK: a data disc holding everything the player needs, so that a conversion can
// be played in an emulator or from a floppy emulator with RUN"NAME.
#include <string>

#include "common/log_sink.h"

namespace trameline {

// Builds "<destPath>.DSK" from "<destPath>.BIN" and the bank files .BK0 to .BK4 found on
// disk, each stored byte for byte under the player's 8-character bank name. Logs
// "Ecriture %s"; on failure logs "Erreur écriture %s" with the reason and leaves no image.
bool WriteRunDisc(const std::string& destPath, LogSink& log);

// True when every character of the 8-character bank name is one AMSDOS takes in a file
// name (printable ASCII, none of space . : , ; = [ ] < > | / \ ? *), spaces padding the
// end excepted.
bool IsAmsdosFileName(const char name[8]);

// Logs a warning when the bank name of destPath holds a character AMSDOS does not take:
// the player would not find its banks. Returns true when the name is fine.
bool WarnIfBankNameUnusable(const std::string& destPath, LogSink& log);

}  // namespace trameline
