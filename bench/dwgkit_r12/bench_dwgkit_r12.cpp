// Builds a drawing of 1,000,000 entities (lines, arcs, circles, texts,
// polylines with their vertices, insertions), writes it as release 12 DWG,
// then reads it back in a fresh process; prints MB/s both ways and the peak
// memory of each process.
//   bench_dwgkit_r12 [entities] [directory]
#include "dwgkit/addrawing.h"
#include "dwgkit/adkit.h"
#include "dwgkit/dwg_r12.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr long kDefaultEntities = 1000000;
constexpr int kRound = 12;  // entities one round of the generator adds

double peak_mb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) * 1024.0 / 1e6;
}

void build(AdDwg d, long count) {
  AdTableEntry b;
  ad_table_clear_entry(&b);
  ad_strcpy(b.block.name, "MARK");
  ad_add_block(d, &b);
  AdList* bl = ad_block_list(d, b.handle);
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(d, AD_ENT_BLOCK, &h, &e);
  ad_strcpy(e.block.name, "MARK");
  ad_add_entity(d, bl, &h, &e);
  ad_init_entity(d, AD_ENT_CIRCLE, &h, &e);
  e.circle.radius = 0.5;
  ad_add_entity(d, bl, &h, &e);
  ad_init_entity(d, AD_ENT_ENDBLK, &h, &e);
  ad_add_entity(d, bl, &h, &e);
  AdList* ms = ad_block_list(d, ad_model_space(d));
  for (long i = 0; i < count; i += kRound) {
    const double x = static_cast<double>(i % 9973) * 1.5, y = static_cast<double>(i / 9973) * 0.5;
    for (int k = 0; k < 3; ++k) {
      ad_init_entity(d, AD_ENT_LINE, &h, &e);
      e.line.pt0[0] = x + k;
      e.line.pt0[1] = y;
      e.line.pt1[0] = x + k + 0.25;
      e.line.pt1[1] = y + 0.75;
      ad_add_entity(d, ms, &h, &e);
    }
    ad_init_entity(d, AD_ENT_ARC, &h, &e);
    e.arc.pt0[0] = x;
    e.arc.pt0[1] = y;
    e.arc.radius = 2;
    e.arc.endang = 1.5;
    ad_add_entity(d, ms, &h, &e);
    ad_init_entity(d, AD_ENT_CIRCLE, &h, &e);
    e.circle.pt0[0] = x;
    e.circle.pt0[1] = y;
    e.circle.radius = 1.25;
    ad_add_entity(d, ms, &h, &e);
    ad_init_entity(d, AD_ENT_TEXT, &h, &e);
    e.text.pt0[0] = x;
    e.text.pt0[1] = y;
    e.text.height = 2.5;
    ad_strcpy(e.text.text, "Release 12 text");
    ad_add_entity(d, ms, &h, &e);
    ad_init_entity(d, AD_ENT_POLYLINE, &h, &e);
    ad_add_entity(d, ms, &h, &e);
    for (int k = 0; k < 3; ++k) {
      ad_init_entity(d, AD_ENT_VERTEX, &h, &e);
      e.vertex.pt0[0] = x + k;
      e.vertex.pt0[1] = y - k;
      ad_add_entity(d, ms, &h, &e);
    }
    ad_init_entity(d, AD_ENT_SEQEND, &h, &e);
    ad_add_entity(d, ms, &h, &e);
    ad_init_entity(d, AD_ENT_INSERT, &h, &e);
    e.insert.block = b.handle;
    e.insert.pt0[0] = x;
    e.insert.pt0[1] = y;
    e.insert.rotang = 0.5;
    ad_add_entity(d, ms, &h, &e);
  }
}

int write_part(long count, const std::string& path) {
  AdDwg d = ad_create();
  if (!d) return 1;
  build(d, count);
  const double before = peak_mb();
  AdSaveOptions o{AD_VER_R12, 0, true};
  std::string err;
  auto t0 = std::chrono::steady_clock::now();
  bool ok = dwg_r12_write(*adk::drawing(d), path.c_str(), o, &err);
  auto t1 = std::chrono::steady_clock::now();
  if (!ok) {
    std::fprintf(stderr, "write: %s\n", err.c_str());
    return 1;
  }
  struct stat st;
  stat(path.c_str(), &st);
  const double secs = std::chrono::duration<double>(t1 - t0).count();
  const double mb = static_cast<double>(st.st_size) / 1e6;
  std::printf("write %-32s %8.1f MB  %9ld entities  %6.3f s  %7.1f MB/s  peak %7.1f MB (drawing alone %.1f MB)\n",
              path.c_str(), mb, static_cast<long>(ad_entity_count32(d, ad_model_space(d))), secs, mb / secs, peak_mb(), before);
  std::fflush(stdout);
  ad_close(d);
  return 0;
}

// The reading half, in a process of its own so that its peak memory is its own.
int read_part(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  std::vector<unsigned char> bytes;
  std::fseek(f, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) return 1;
  auto d = adk::new_drawing(nullptr);
  std::string err;
  auto t0 = std::chrono::steady_clock::now();
  bool ok = dwg_r12_read(*d, bytes.data(), bytes.size(), &err);
  auto t1 = std::chrono::steady_clock::now();
  if (!ok) {
    std::fprintf(stderr, "read: %s\n", err.c_str());
    return 1;
  }
  const double secs = std::chrono::duration<double>(t1 - t0).count();
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  const double peak = peak_mb();
  std::printf("read  %-32s %8.1f MB  %9zu entities  %6.3f s  %7.1f MB/s  peak %7.1f MB (%.2f x file), %zu notes\n",
              path, mb, d->blocklists[d->model_space]->ents.size(), secs, mb / secs, peak, peak / mb,
              d->notes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read") return read_part(argv[2]);
  AdOpenTable table;
  std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
  if (!ad_initialize(AD_MAX_OPEN, 4096, 4096, 1024, 4096, &table, data.c_str(), 0)) {
    std::fprintf(stderr, "%s\n", ad_error_text());
    return 1;
  }
  long count = argc > 1 ? std::atol(argv[1]) : kDefaultEntities;
  std::string dir = argc > 2 ? argv[2] : ".";
  std::string path = dir + "/bench_r12.dwg";
  if (count <= 0 || write_part(count, path) != 0) return 1;
  ad_shutdown();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", argv[0], "--read", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
