#pragma once
// Files written whole: the bytes go into a new, unique temporary file in the folder of
// the file (created exclusively, never through a link) and take its name only once they
// are all written, so that no reader ever meets a partial file. The replay's pictures
// and animation are written so, and the run's output set (cpc/output_set.h) builds on
// the same temporaries.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace trameline {

using FilePieces = std::initializer_list<std::span<const std::uint8_t>>;

// The system's reason for a failed file operation, in French ("disque plein").
std::string SystemReason(int errorNumber);

// Once per process, before any file is written: a file that reaches the size limit
// (ulimit -f) then fails its write with "fichier trop grand", like a full disc, instead
// of the system ending the process by SIGXFSZ with its temporaries left behind.
void TreatFileSizeLimitAsWriteError();

// Writes path whole through a unique temporary file in its folder, renamed over path
// once written (flushed to the disc unless `flush` is false) and closed: never a
// partial file, never through a planted link. False with the reason when it could not,
// or when a device, a pipe or a socket stands at path (left as it is).
bool WriteWholeFile(const std::string& path, FilePieces pieces, std::string& reason,
                    bool flush = true);

// The temporaries themselves.
// ".trameline-<hash of the final name>-": the start of the names of the temporaries of
// a file, the same for every run into the same destination, so that a later run finds
// what a killed one left; short, so that a name the folder takes is never refused
// because of its temporary.
std::string TemporaryPrefix(std::string_view finalName);
// Whether name is one of the temporaries that start with prefix.
bool IsTemporaryName(std::string_view name, std::string_view prefix);
// Creates folder/<prefix><8 random hex digits> with O_CREAT | O_EXCL (never an existing
// file, never through a symbolic link). Returns the descriptor and the name, or -1.
int CreateTemporary(const std::string& folder, const std::string& prefix, std::string& name);
// Writes the pieces into the temporary just created as folder/name, flushes it (when
// `flush`) and closes it; on failure removes it and gives errno.
bool FillTemporary(int fd, const std::string& folder, const std::string& name, FilePieces pieces,
                   bool flush, int& error);

// "out/film.BIN" -> "out", "film.BIN"; a path without a folder is in ".".
void SplitPath(const std::string& path, std::string& folder, std::string& name);
// folder + "/" + name (no second slash).
std::string PathInFolder(const std::string& folder, std::string_view name);

}  // namespace trameline
