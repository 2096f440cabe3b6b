#pragma once
// The machine model's disc drive reading a data disc image instead of a folder.
#include <memory>
#include <string>

#include "model/cpc_machine.h"

namespace trameline {

// Null (with a message in error) when the image cannot be read.
std::unique_ptr<CpcFileSource> MakeDskFileSource(const std::string& dskPath, std::string& error);

}  // namespace trameline
