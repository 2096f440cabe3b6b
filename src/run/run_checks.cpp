/*
 * Asks the file system about a run's paths before any video is opened, and stops at the first
 * failure, which becomes a French sentence. CheckRunPaths takes the source before the destination,
 * and CheckBeforeRun adds the opening of the video. CheckFrameRange stands apart: it opens the
 * video itself and stays silent when that fails. An empty sentence means that no problem was
 * found.
 */
#include "run/run_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "common/whole_file.h"
#include "cpc/cpc_file_sizes.h"

namespace trameline {
namespace {

// The longest ending a run puts behind the base name: ".BK199" (the last bank a run
// writes, with --no-auto-stop), longer than ".lock" and the other extensions.
constexpr int LongestEnding = 4 + (HighestBankNumber >= 100) + (HighestBankNumber >= 10);
// The sum above counts three digits at most: 199 gives 4 + 1 + 1 = 6, the length of ".BK199".
static_assert(HighestBankNumber < 1000);

constexpr int StreamIndexCount = 256;  // as many as a run tries

// French quotation marks with no-break spaces inside, so that a line break does not part a mark
// from the path.
std::string Quoted(const std::string& path) {
  return "\u00ab\u00a0" + path + "\u00a0\u00bb";
}

// The order of the tests matters: back() needs a text that is not empty, and the folder is split
// off only once the path is known to end in a name.
RunCheck CheckDestination(const std::string& dest) {
  if (dest.empty())
    return {
        "Aucune destination n'est choisie : donnez le nom de base des fichiers, par exemple "
        "dossier/film.",
        false};
  // Serves only the examples in the sentences: "a/film//" gives "a/film", while "/" keeps its one
  // slash.
  std::string trimmed = dest;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  struct stat st {};
  // Asked before the trailing slash: an existing folder typed as "clips/" is reported as a folder,
  // and only a path that is none reaches the slash test.
  if (::stat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return {"La destination " + Quoted(dest) +
                " est un dossier : donnez le nom de base des "
                "fichiers, par exemple " +
                (trimmed == "/" ? std::string("/film") : trimmed + "/film") + ".",
            false};
  if (dest.back() == '/')
    return {"La destination " + Quoted(dest) +
                " finit par \u00ab\u00a0/\u00a0\u00bb : donnez le "
                "nom de base des fichiers, par exemple " +
                trimmed + ".",
            false};

  // "film" gives folder "." and name "film"; "/film" gives "/" and "film"; "a/b/film" gives "a/b"
  // and "film". Without the case for slash 0 the folder would be an empty path, which stat
  // refuses.
  const std::size_t slash = dest.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : dest.substr(0, slash);
  const std::string name = slash == std::string::npos ? dest : dest.substr(slash + 1);
  const std::string shownFolder = slash == std::string::npos ? "." : folder;
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return {"Le dossier de destination " + Quoted(shownFolder) + " n'existe pas.", false};
    if (errno == ENOTDIR)
      return {"Le chemin de destination " + Quoted(shownFolder) +
                  " passe par un fichier qui "
                  "n'est pas un dossier.",
              false};
    return {"Le dossier de destination " + Quoted(shownFolder) +
                " est inaccessible : " + SystemReason(errno) + ".",
            false};
  }
  if (!S_ISDIR(st.st_mode))
    return {Quoted(shownFolder) + " est un fichier, pas un dossier : la destination " +
                Quoted(dest) + " ne peut pas y être écrite.",
            false};
  // Creating a file in a folder takes both rights on it, write and search.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return {"Le dossier de destination " + Quoted(shownFolder) +
                " n'est pas accessible en "
                "écriture : " +
                SystemReason(errno) + ".",
            false};
  // pathconf gives -1 on an error and also where there is no fixed limit; NAME_MAX serves for
  // both.
  long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  // With a limit of 255, a name of 249 bytes passes (249 + 6 = 255) and one of 250 does not.
  if (static_cast<long>(name.size()) + LongestEnding > nameMax)
    return {"Le nom de destination " + Quoted(name) + " a " + std::to_string(name.size()) +
                " caractères : le dossier en accepte au plus " +
                std::to_string(nameMax - LongestEnding) + " avant l'extension des fichiers.",
            false};
  return {};
}

// Each failure sets aboutSource, which tells the caller which of the two paths to blame. stat
// follows symbolic links, so a link to a regular file passes.
RunCheck CheckSource(const std::string& source) {
  if (source.empty()) return {"Aucune vidéo source n'est choisie.", true};
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    // ENOTDIR means that a file stands where the path needs a folder, so nothing can exist behind
    // it.
    if (errno == ENOENT || errno == ENOTDIR)
      return {"La vidéo source " + Quoted(source) + " est introuvable.", true};
    return {"La vidéo source " + Quoted(source) + " ne peut pas être lue : " + SystemReason(errno) +
                ".",
            true};
  }
  if (S_ISDIR(st.st_mode))
    return {"La source " + Quoted(source) + " est un dossier, pas une vidéo.", true};
  if (!S_ISREG(st.st_mode))
    return {"La source " + Quoted(source) +
                " n'est pas un fichier ordinaire (un tube ou un "
                "périphérique) : seule une vidéo enregistrée dans un fichier peut être convertie.",
            true};
  if (::access(source.c_str(), R_OK) != 0)
    return {"La vidéo source " + Quoted(source) + " ne peut pas être lue : " + SystemReason(errno) +
                ".",
            true};
  return {};
}

}  // namespace

std::string SourceNotVideoText(const std::string& sourcePath) {
  return "La source " + Quoted(sourcePath) + " ne s'ouvre pas comme une vidéo.";
}

RunCheck CheckSourcePath(const std::string& sourcePath) {
  return CheckSource(sourcePath);
}

std::string CheckFrameRange(VideoLibrary& video, const std::string& sourcePath,
                            const FrameRange& range) {
  if (range.wholeStreams) return {};
  // Needs no video, so it is answered before the opening. A first frame equal to the last is a
  // range of one image and passes.
  if (range.first > range.last)
    return "L'image de début (" + std::to_string(range.first) + ") vient après l'image de fin (" +
           std::to_string(range.last) + ") : aucune image ne serait convertie.";
  std::unique_ptr<VideoFile> file = video.Open(sourcePath);
  if (!file) return {};
  long long lastOfStreams = -1;
  bool anyStream = false;
  for (int i = 0; i < StreamIndexCount; ++i) {
    const std::unique_ptr<VideoStream> stream = file->OpenVideoStream(i);
    // An index that gives no stream does not end the search: a later one may still give one.
    if (!stream) continue;
    anyStream = true;
    const long long start = stream->FirstSample();
    const long long end = start + stream->Length();  // one past the last sample
    // One sample in range is enough. For a stream of 100 samples from 0, the range 99 to 120 still
    // converts sample 99; 100 to 120 converts nothing, and the last image named is then 99.
    if (range.first < end && range.last >= start) return {};
    if (end - 1 > lastOfStreams) lastOfStreams = end - 1;
  }
  if (!anyStream) return {};
  return "L'image de début (" + std::to_string(range.first) +
         ") est au-delà de la fin de la vidéo (dernière image : " + std::to_string(lastOfStreams) +
         ") : aucune image ne serait convertie.";
}

RunCheck CheckRunPaths(const std::string& sourcePath, const std::string& destPath) {
  RunCheck check = CheckSource(sourcePath);
  if (check.failure.empty()) check = CheckDestination(destPath);
  return check;
}

std::string CheckBeforeRun(const std::string& sourcePath, const std::string& destPath,
                           VideoLibrary& video) {
  const RunCheck check = CheckRunPaths(sourcePath, destPath);
  if (!check.failure.empty()) return check.failure;
  // Opened only to see whether it opens: the file is released again at once.
  if (!video.Open(sourcePath)) return SourceNotVideoText(sourcePath);
  return {};
}

}  // namespace trameline
