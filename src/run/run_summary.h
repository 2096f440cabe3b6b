#pragma once
// <dest>.INF: what a run knew about its source and its timing, for the timing report
// of the CPC model (trameline play --report), which cannot tell them from the banks.
// A few "name value" text lines (docs/formats.md).
#include <string>
#include <string_view>

#include "common/log_sink.h"
#include "cpc/output_set.h"

namespace trameline {

struct RunSummary {
  double sourceFrameRate = 0;   // frames a second of the first stream; 0 when unknown
  double recordRate = 0;        // records a second sampled by time; 0: one per source frame
  bool keepTime = false;        // pictures left out where the CPC draws slower
  int records = 0;              // records written (banks 0 to 4 and beyond)
  int pictures = 0;             // records that show a newly converted picture
  double sourceSeconds = 0;     // the stretch of the source the records cover
  double predictedSeconds = 0;  // with keepTime: the CPC's time for the records, predicted
  // A planned run (--fit) starts the source when its first picture is drawn: the CPC
  // time of the first record, before the source's clock runs. 0 otherwise.
  double firstPictureSeconds = 0;
  // The source file the run converted, as an absolute path; "" when not known (a path
  // too long for the file, or with a line break, is not written).
  std::string source;
};

// The absolute form of a source path as the summary keeps it.
std::string SummarySourcePath(const std::string& sourcePath);

// The source that made the files of destPath, as its summary names it, when that is
// another file than sourcePath; "" when it is the same, or no summary names one.
std::string OtherSourceOfDestination(const std::string& destPath, const std::string& sourcePath);

// "<dest>.INF" into the run's output set (no log line unless it fails: "Erreur
// écriture %s : <reason>"); false when it cannot be written.
bool WriteRunSummary(OutputSet& outputs, const RunSummary& summary, LogSink& log);

// Reads "<destPath>.INF" (or .inf); false when it is missing or is no run summary.
// Names it does not know are passed over, so later runs may add lines; a known name
// with a value no run writes (record_rate 0) makes the file damaged. When the file is
// there but cannot be taken (damaged, too large, a folder), *problem says why.
bool ReadRunSummary(const std::string& destPath, RunSummary& summary,
                    std::string* problem = nullptr);

// The text of a run summary into summary (left alone on failure); "" or what is wrong.
std::string ParseRunSummary(std::string_view text, RunSummary& summary);

}  // namespace trameline
