/*
 * Stores what a run knew of its source as lines of text and reads them back. WriteRunSummary
 * builds the text and hands it to the output set; ReadRunSummary finds the file and passes its
 * text to ParseRunSummary, which accepts it whole or not at all. OtherSourceOfDestination uses the
 * stored path to tell whether a destination was made from a different file. Writer and parser
 * share the names and the first line, so a change to one needs the same change in the other.
 */
#include "run/run_summary.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "common/regular_file.h"

namespace trameline {
namespace {

// Compared exactly by the parser: changing it makes summaries already on disk count as damaged.
constexpr char FirstLine[] = "trameline run summary 1";
constexpr std::size_t LongestFile = 4096;
// Room for the number lines under LongestFile, whatever the source's path.
constexpr std::size_t LongestSource = 2048;

// Decimal text with a point whatever the locale (the window's locale may use a comma).
void AppendNumber(std::string& out, const char* name, double value) {
  char text[48];
  // Three decimals are kept, so 29.97003 is stored as 29.970.
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
  out += name;
  out += ' ';
  out.append(text, result.ptr);
  out += '\n';
}

void AppendWord(std::string& out, const char* name, std::string_view value) {
  out += name;
  out += ' ';
  out += value;
  out += '\n';
}

bool ParseNumber(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, value);
  // The whole text must be used up, so "25 fps" is refused. The range test also drops NaN and
  // infinity, and its upper bound lets callers cast the value to int without overflow.
  return result.ec == std::errc() && result.ptr == end && value >= 0 && value < 1e9;
}

// Only a regular file: a FIFO or a device under the name would otherwise block the read.
FileRead ReadFile(const std::string& path, std::string& text) {
  // The string serves as a buffer of the largest size allowed, then shrinks to what was read, or
  // to nothing on failure.
  text.resize(LongestFile);
  const FileRead read =
      ReadRegularFile(path, reinterpret_cast<std::uint8_t*>(text.data()), LongestFile);
  text.resize(read.ok() ? read.size : 0);
  return read;
}

// The record rates a run writes: "source", or 1 to 25 records a second.
constexpr double LowestRecordRate = 1, HighestRecordRate = 25;

}  // namespace

std::string SummarySourcePath(const std::string& sourcePath) {
  if (sourcePath.empty()) return {};
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(sourcePath, ec);
  // Normalising works on the text alone: "/films/a/../b.avi" becomes "/films/b.avi", links stay
  // unresolved and the file need not exist.
  return ec ? sourcePath : absolute.lexically_normal().string();
}

std::string OtherSourceOfDestination(const std::string& destPath, const std::string& sourcePath) {
  RunSummary summary;
  if (!ReadRunSummary(destPath, summary) || summary.source.empty()) return {};
  // Comparing the text first settles the usual case even when the source file is gone.
  if (summary.source == SummarySourcePath(sourcePath)) return {};
  // The same file under another name (a link, a moved folder mounted twice) is no other.
  std::error_code ec;
  // If the files cannot be compared, for instance because the earlier source was deleted, they
  // count as different and the stored path is returned.
  if (std::filesystem::equivalent(summary.source, sourcePath, ec) && !ec) return {};
  return summary.source;
}

bool WriteRunSummary(OutputSet& outputs, const RunSummary& s, LogSink& log) {
  std::string text = FirstLine;
  text += '\n';
  AppendNumber(text, "source_frame_rate", s.sourceFrameRate);
  if (s.recordRate > 0) {
    AppendNumber(text, "record_rate", s.recordRate);
  } else {
    // Written as a word because the parser refuses a numeric rate below 1.
    AppendWord(text, "record_rate", "source");
  }
  AppendWord(text, "keep_time", s.keepTime ? "yes" : "no");
  AppendWord(text, "records", std::to_string(s.records));
  AppendWord(text, "pictures", std::to_string(s.pictures));
  AppendNumber(text, "source_seconds", s.sourceSeconds);
  if (s.keepTime) AppendNumber(text, "predicted_seconds", s.predictedSeconds);
  // Left out when 0, which is also the value a reader keeps for a missing line.
  if (s.firstPictureSeconds > 0) AppendNumber(text, "first_picture_seconds", s.firstPictureSeconds);
  // A line break in the path would start a new line that the parser could take for another field.
  if (!s.source.empty() && s.source.size() <= LongestSource &&
      s.source.find_first_of("\r\n") == std::string::npos)
    AppendWord(text, "source", s.source);

  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  return outputs.Write("INF", {bytes}, log, false);
}

std::string ParseRunSummary(std::string_view text, RunSummary& summary) {
  std::string_view rest(text);
  // Fields are gathered here and copied out only at the end, so an error halfway leaves the
  // caller's summary as it was. A missing line keeps its default, and a repeated one overrides the
  // earlier value.
  RunSummary s;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack its line break; the rest is then empty and the loop ends.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (first) {
      if (line != FirstLine) return "it does not start with \"" + std::string(FirstLine) + "\"";
      first = false;
      continue;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    // Only the first space separates, so a source path with spaces stays whole in value.
    const std::string_view name = line.substr(0, space), value = line.substr(space + 1);
    double number = 0;
    // Tried on every line, but only the names that expect a number look at the result.
    const bool isNumber = ParseNumber(value, number);
    // A known name with a value no run writes would make the figures disagree.
    const std::string bad(line);
    if (name == "source_frame_rate") {
      if (!isNumber) return bad;
      s.sourceFrameRate = number;
    } else if (name == "record_rate") {
      if (value == "source")
        s.recordRate = 0;
      else if (isNumber && number >= LowestRecordRate && number <= HighestRecordRate)
        s.recordRate = number;
      else
        return bad;
    } else if (name == "keep_time") {
      if (value != "yes" && value != "no") return bad;
      s.keepTime = value == "yes";
    } else if (name == "records" || name == "pictures") {
      // Refuses fractions: 12.5 is cut to 12 and no longer matches.
      if (!isNumber || number != static_cast<double>(static_cast<int>(number))) return bad;
      (name == "records" ? s.records : s.pictures) = static_cast<int>(number);
    } else if (name == "source_seconds") {
      if (!isNumber) return bad;
      s.sourceSeconds = number;
    } else if (name == "predicted_seconds") {
      if (!isNumber) return bad;
      s.predictedSeconds = number;
    } else if (name == "first_picture_seconds") {
      if (!isNumber) return bad;
      s.firstPictureSeconds = number;
    } else if (name == "source") {
      s.source = value;
    }
  }
  // Still set only when the text held no line at all.
  if (first) return "it is empty";
  summary = s;
  return "";
}

bool ReadRunSummary(const std::string& destPath, RunSummary& summary, std::string* problem) {
  std::string text;
  std::string path = destPath + ".INF";
  FileRead read = ReadFile(path, text);
  // The lower-case name is tried only when the first is missing; a file that is there but
  // unreadable is reported, not bypassed.
  if (read.status == FileReadStatus::Missing) {
    path = destPath + ".inf";
    read = ReadFile(path, text);
  }
  // Returns without touching *problem, so a caller that clears it beforehand can tell a missing
  // file from a damaged one.
  if (read.status == FileReadStatus::Missing) return false;
  std::string wrong = read.ok() ? ParseRunSummary(text, summary)
                                : DescribeFileRead(path, read, "a run summary", LongestFile);
  // The parser does not know the path, so it is added here.
  if (read.ok() && !wrong.empty()) wrong = path + " is damaged: " + wrong;
  if (problem) *problem = wrong;
  return wrong.empty();
}

}  // namespace trameline
