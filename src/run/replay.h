#pragma once
// Plays the bank files of the destination back into currentFrame ("Rejouer (aperçu)"),
// at most 20 images a second, through the host's preview. Banks that carry sound are
// played on the CPC's clock instead (run/replay_clock.h), from the first image on, when
// the host starts their sound.
#include <string>
#include <vector>

#include "coding/psg_frames.h"
#include "cpc/program_image_reader.h"
#include "run/converter_state.h"
#include "run/host.h"

namespace trameline {

// What the replay found besides its images. A damaged bank is played up to the damage.
struct ReplayReport {
  int banksPlayed = 0;               // bank files that could be read
  std::vector<std::string> damaged;  // one line per damaged bank file: which and where
  bool banksBeyondLast = false;      // a bank file numbered above 199 exists, not played
  // A run with sound: its frames as the player plays them over one pass, the first ones
  // from the sound head of bank 0, then those of the 'S' records, two for every image.
  std::vector<PsgFrame> sound;
};

// The screen <destPath>.BIN says its run was made for (mode, pens, glyph table), into
// info: "" when read, else what is wrong with the file ("... does not exist", "... is
// damaged: ...").
std::string ReadRunScreen(const std::string& destPath, ProgramImageInfo& info);

// Returns the number of images shown; fills *report when given. Reports its progress
// through the host (Host::ReportReplayProgress) after each image.
int ReplayBanks(ConverterState& state, Host& host, ReplayReport* report = nullptr);

// The sound of <destPath>'s banks as ReplayReport::sound gives it, without the images
// (empty for a run without sound); the banks are read as the replay reads them.
std::vector<PsgFrame> ReadRunSound(const std::string& destPath);

}  // namespace trameline
