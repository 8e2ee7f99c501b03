// Generates one drawing of 1,000,000 entities (lines, arcs, circles, texts,
// polylines with their vertices, insertions), writes it in each format the
// toolkit writes and opens each file again in a process of its own, so that
// the peak memory of a read is the read's alone. Prints MB/s written and read
// and the read's peak memory against the file's size, before and after the
// audit.
//   bench_dwgkit [entities] [folder] [keep]
#include "dwgkit/adkit.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kDefaultEntities = 1000000;
constexpr int kGroup = 12;           // entities one round of the generator adds
constexpr double kMB = 1e6;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void add(AdDwg d, AdList* l, AdEntHeader& h, AdEntData& e) { ad_add_entity(d, l, &h, &e); }

void generate(AdDwg d, long count) {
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
}

double file_mb(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<double>(st.st_size) / kMB : 0.0;
}

// Peak resident memory of this process image (VmHWM): unlike the rusage of a
// child, it does not count what the parent held when it forked.
double peak_mb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0.0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return static_cast<double>(kb) * 1024.0 / kMB;
}

int16_t no_line(const char*) { return 1; }

// The child: opens the file with the toolkit's open call and hands back the
// seconds it took, the entities of model space and its peak memory, then the
// same after an audit with repair (as the import runs it).
int read_child(const char* path) {
  auto t = Clock::now();
  AdDwg d = ad_open(path, 0);
  if (!d) {
    std::fprintf(stderr, "open %s: %s\n", path, ad_error_text());
    return 1;
  }
  const double secs = seconds_since(t), peak = peak_mb();
  t = Clock::now();
  ad_audit(d, 1, 1, no_line);
  std::printf("%.6f %ld %.3f %.6f %.3f\n", secs, static_cast<long>(ad_entity_count32(d, ad_model_space(d))), peak,
              seconds_since(t), peak_mb());
  return 0;
}

// Runs the read in a fresh process, so that its peak memory is its own.
bool timed_read(const char* self, const char* path, double* secs, double* peak, long* entities, double* audit_secs,
                double* audit_peak) {
  int fd[2];
  if (pipe(fd) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    dup2(fd[1], 1);
    execl(self, self, "--read", path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd[1]);
  char buf[128] = {};
  const ssize_t got = read(fd[0], buf, sizeof buf - 1);
  close(fd[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  return std::sscanf(buf, "%lf %ld %lf %lf %lf", secs, entities, peak, audit_secs, audit_peak) == 5;
}

}  // namespace

int main(int argc, char** argv) {
  static AdOpenTable table;
  const std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
  if (!ad_initialize(AD_MAX_OPEN, 4096, 4096, 1024, 4096, &table, data.c_str(), 0)) {
    std::fprintf(stderr, "%s\n", ad_error_text());
    return 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return read_child(argv[2]);
  const long count = argc > 1 ? std::atol(argv[1]) : kDefaultEntities;
  const std::string dir = argc > 2 ? argv[2] : ".";
  const bool keep = argc > 3 && std::strcmp(argv[3], "keep") == 0;
  if (count <= 0) return 1;
  AdDwg dwg = ad_create();
  if (!dwg) return 1;
  generate(dwg, count);
  const long want = ad_entity_count32(dwg, ad_model_space(dwg));
  struct Row {
    const char* name;
    int16_t filetype, version;
    const char* file;
  } rows[] = {
    {"DXF R12", AD_FILE_DXF, AD_VER_R12, "bench_r12.dxf"},
    {"binary DXF R13", AD_FILE_DXF_BINARY, AD_VER_R13, "bench_r13_binary.dxf"},
    {"DWG R12", AD_FILE_DWG, AD_VER_R12, "bench_r12.dwg"},
    {"DWG R13", AD_FILE_DWG, AD_VER_R13, "bench_r13.dwg"},
  };
  std::printf("%ld entities\n", want);
  int failures = 0;
  for (const Row& row : rows) {
    const std::string path = dir + "/" + row.file;
    const auto t = Clock::now();
    if (!ad_save(dwg, path.c_str(), row.filetype, row.version, 0, 0, 1, 0)) {
      std::printf("%-15s save failed: %s\n", row.name, ad_error_text());
      ++failures;
      continue;
    }
    const double ws = seconds_since(t), mb = file_mb(path.c_str());
    double rs = 0, peak = 0, as = 0, apeak = 0;
    long got = 0;
    if (!timed_read(argv[0], path.c_str(), &rs, &peak, &got, &as, &apeak)) {
      std::printf("%-15s open failed\n", row.name);
      ++failures;
    } else {
      std::printf("%-15s %7.1f MB | write %6.2f s %6.1f MB/s | read %6.2f s %6.1f MB/s | read peak %6.1f MB = "
                  "%.2f x file | audit %5.2f s, peak %6.1f MB = %.2f x | %ld entities back\n",
                  row.name, mb, ws, mb / ws, rs, mb / rs, peak, peak / mb, as, apeak, apeak / mb, got);
      if (got != want) ++failures;
    }
    if (!keep) std::remove(path.c_str());
  }
  ad_close(dwg);
  ad_shutdown();
  return failures ? 1 : 0;
}
