// Reads arbitrary bytes as an AC1012 drawing, writes what was read and reads
// that again, then audits and walks it: nothing may crash, hang or grow without
// bound, and what the writer makes of any drawing must read back without a
// damaged object.
#include "dwgkit/dwg_r13.h"
#include "fuzz/dwgkit_common/kit_fuzz.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto d = adk::new_drawing(nullptr);
  std::string err;
  DwgR13ReadOptions lax;
  lax.skip_bad_crc = false;
  if (!dwg_r13_read_with(*d, data, size, lax, &err)) return 0;
  std::vector<uint8_t> out;
  if (!dwg_r13_write_buffer(*d, out, &err)) return 0;
  auto again = adk::new_drawing(nullptr);
  if (!dwg_r13_read(*again, out.data(), out.size(), &err)) std::abort();
  for (const adk::ReadNote& n : again->notes)
    if (n.text.find("skipped") != std::string::npos && n.text.find("not read") == std::string::npos)
      std::abort();  // the writer made an object its own reader cannot take
  kit_fuzz::audit_walk_close(std::move(d));
  return 0;
}
