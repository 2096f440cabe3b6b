/*
 * Serves CPC file requests from a disc image. The factory reads the image file within a size
 * limit, opens a DataDiscReader on it and moves that reader into the source, so a source exists
 * only once its image has opened. Each request then splits the CPC name, looks it up and trims the
 * record padding.
 */
#include "model/dsk_file_source.h"

#include "common/regular_file.h"
#include "cpc/amsdos_header.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/dsk_image.h"
#include "model/data_disc_reader.h"

namespace trameline {
namespace {

class DskFileSource : public CpcFileSource {
 public:
  explicit DskFileSource(DataDiscReader reader) : reader_(std::move(reader)) {}

  bool ReadFile(const std::string& cpcName, std::vector<std::uint8_t>& bytes) override {
    std::string name, extension;
    SplitCpcName(cpcName, name, extension);
    if (!reader_.ReadFile(name, extension, bytes)) return false;
    // The disc holds whole 128-byte records; a file with a header says its own length.
    if (HasAmsdosHeader(bytes.data(), bytes.size())) {
      // Low byte first: 0x34 then 0x12 gives 0x1234.
      const std::size_t length = static_cast<std::size_t>(bytes[24] | bytes[25] << 8);
      // The header stays in the result; a length running past the data leaves the bytes uncut.
      if (AmsdosHeaderSize + length <= bytes.size()) bytes.resize(AmsdosHeaderSize + length);
    }
    return true;
  }

 private:
  DataDiscReader reader_;
};

}  // namespace

std::unique_ptr<CpcFileSource> MakeDskFileSource(const std::string& dskPath, std::string& error) {
  std::vector<std::uint8_t> image;
  const FileRead read = ReadRegularFile(dskPath, DiscImageMaxSize, image);
  if (!read.ok()) {
    error = DescribeFileRead(dskPath, read, "a disc image", DiscImageMaxSize);
    return nullptr;
  }
  DataDiscReader reader;
  if (!reader.Open(image, error)) return nullptr;
  return std::make_unique<DskFileSource>(std::move(reader));
}

}  // namespace trameline
