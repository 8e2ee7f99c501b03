// Generates a drawing of 1,000,000 entities (lines, arcs, circles, texts,
// polylines with their vertices, insertions), writes it as DXF, then reads it
// back in a fresh process and prints the reading speed and the peak memory.
//   bench_dwgkit [entities] [directory]
#include "dwgkit/adkit.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr long kDefaultEntities = 1000000;
constexpr int kGroup = 12;  // entities one round of the generator adds

void add(AdDwg d, AdList* l, AdEntHeader& h, AdEntData& e) { ad_add_entity(d, l, &h, &e); }

bool generate(const std::string& ascii, const std::string& binary, long count) {
  AdDwg d = ad_create();
  if (!d) return false;
  AdTableEntry b;
  ad_table_clear_entry(&b);
  ad_strcpy(b.block.name, "MARK");
  ad_add_block(d, &b);
  AdList* bl = ad_block_list(d, b.handle);
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(d, AD_ENT_BLOCK, &h, &e);
  ad_strcpy(e.block.name, "MARK");
  add(d, bl, h, e);
  ad_init_entity(d, AD_ENT_CIRCLE, &h, &e);
  e.circle.radius = 0.5;
  add(d, bl, h, e);
  ad_init_entity(d, AD_ENT_ENDBLK, &h, &e);
  add(d, bl, h, e);
  AdList* ms = ad_block_list(d, ad_model_space(d));
  for (long i = 0; i < count; i += kGroup) {
    // Coordinates of full precision, as drawing programs write them.
    const double x = static_cast<double>(i % 10007) * 1.2345678901234 + 0.5;
    const double y = static_cast<double>(i / 10007) * 0.7071067811865476;
    for (int k = 0; k < 3; ++k) {
      ad_init_entity(d, AD_ENT_LINE, &h, &e);
      e.line.pt0[0] = x + k;
      e.line.pt0[1] = y;
      e.line.pt1[0] = x + k + 0.333;
      e.line.pt1[1] = y + 0.4142;
      add(d, ms, h, e);
    }
    ad_init_entity(d, AD_ENT_ARC, &h, &e);
    e.arc.pt0[0] = x;
    e.arc.pt0[1] = y;
    e.arc.radius = 2.5;
    e.arc.stang = 0.1;
    e.arc.endang = 2.2;
    add(d, ms, h, e);
    ad_init_entity(d, AD_ENT_CIRCLE, &h, &e);
    e.circle.pt0[0] = x;
    e.circle.pt0[1] = y;
    e.circle.radius = 1.75;
    add(d, ms, h, e);
    ad_init_entity(d, AD_ENT_TEXT, &h, &e);
    e.text.pt0[0] = x;
    e.text.pt0[1] = y;
    e.text.height = 2.5;
    ad_strcpy(e.text.text, "Benchmark text 123");
    add(d, ms, h, e);
    ad_init_entity(d, AD_ENT_POLYLINE, &h, &e);
    add(d, ms, h, e);
    for (int k = 0; k < 3; ++k) {
      ad_init_entity(d, AD_ENT_VERTEX, &h, &e);
      e.vertex.pt0[0] = x + k;
      e.vertex.pt0[1] = y - k * 0.5;
      add(d, ms, h, e);
    }
    ad_init_entity(d, AD_ENT_SEQEND, &h, &e);
    add(d, ms, h, e);
    ad_init_entity(d, AD_ENT_INSERT, &h, &e);
    e.insert.block = b.handle;
    e.insert.pt0[0] = x;
    e.insert.pt0[1] = y;
    e.insert.rotang = 0.5;
    add(d, ms, h, e);
  }
  bool ok = ad_save(d, ascii.c_str(), AD_FILE_DXF, AD_VER_R12, 0, 0, 1, 1) &&
            ad_save(d, binary.c_str(), AD_FILE_DXF_BINARY, AD_VER_R13, 0, 0, 1, 1);
  ad_close(d);
  return ok;
}

// The reading half, run in a process of its own so that its peak memory is its own.
int read_back(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 1;
  struct rusage r0, ru;
  getrusage(RUSAGE_SELF, &r0);
  auto t0 = std::chrono::steady_clock::now();
  AdDwg d = ad_open(path, 1);
  auto t1 = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &ru);
  if (!d) {
    std::fprintf(stderr, "open: %s\n", ad_error_text());
    return 1;
  }
  long n = ad_entity_count32(d, ad_model_space(d));
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  const double cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime) - seconds(r0.ru_utime) - seconds(r0.ru_stime);
  const double secs = std::chrono::duration<double>(t1 - t0).count();
  const double mb = static_cast<double>(st.st_size) / 1e6;
  const double peak = static_cast<double>(ru.ru_maxrss) * 1024.0 / 1e6;
  std::printf("%-28s %7.1f MB %8ld entities  %6.3f s  %6.1f MB/s (cpu %6.1f MB/s)  peak %6.1f MB = %.2f x file\n",
              path, mb, n, secs, mb / secs, mb / cpu, peak, peak / mb);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  AdOpenTable table;
  std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
  if (!ad_initialize(AD_MAX_OPEN, 4096, 4096, 1024, 4096, &table, data.c_str(), 0)) {
    std::fprintf(stderr, "%s\n", ad_error_text());
    return 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--read") return read_back(argv[2]);
  long count = argc > 1 ? std::atol(argv[1]) : kDefaultEntities;
  std::string dir = argc > 2 ? argv[2] : ".";
  std::string ascii = dir + "/bench_r12.dxf", binary = dir + "/bench_r13_binary.dxf";
  if (count <= 0 || !generate(ascii, binary, count)) {
    std::fprintf(stderr, "generating failed: %s\n", ad_error_text());
    return 1;
  }
  ad_shutdown();
  for (const std::string& f : {ascii, binary}) {
    pid_t pid = fork();
    if (pid == 0) {
      execl("/proc/self/exe", argv[0], "--read", f.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
