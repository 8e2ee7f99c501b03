// The format registry: the open call asks each probe in turn, the save call
// takes the first row of the requested file type that writes the release.
#include "dwgkit/ad_formats.h"
#include "dwgkit/dwg_r12.h"
#include "dwgkit/dwg_r13.h"

namespace {

const AdFormat kFormats[] = {
  { "DXF", AD_FILE_DXF, dxf_probe, dxf_read, nullptr, dxf_writes, dxf_write_ascii },
  { "binary DXF", AD_FILE_DXF_BINARY, nullptr, nullptr, nullptr, dxf_writes, dxf_write_binary },
  { "DWG R10-R12", AD_FILE_DWG, dwg_r12_probe, dwg_r12_read, dwg_r12_read_file, dwg_r12_writes,
    dwg_r12_write },
  { "DWG R13", AD_FILE_DWG, dwg_r13_probe, dwg_r13_read, dwg_r13_read_file, dwg_r13_writes,
    dwg_r13_write },
};

}  // namespace

const AdFormat* ad_formats(int* count) {
  *count = static_cast<int>(sizeof(kFormats) / sizeof(kFormats[0]));
  return kFormats;
}
