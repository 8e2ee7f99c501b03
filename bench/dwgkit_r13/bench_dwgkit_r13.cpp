// DWG R13 speed and memory: a drawing of N entities (1,000,000 unless given)
// written as DWG R13 and read back, beside the same drawing through DXF.
// Prints MB/s both ways, microseconds per entity, and the peak memory of a
// read (in a child process, so the writer's memory does not count).
// Arguments: [entities] [folder for the files] [keep].
#include "dwgkit/adkit.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A fixed linear congruential sequence: the same drawing on every run.
struct Lcg {
  uint64_t s = 12345;
  double next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0 * 1000.0;
  }
};

void build(AdDwg dwg, long n) {
  AdList* ms = ad_block_list(dwg, ad_model_space(dwg));
  AdEntHeader h;
  AdEntData e;
  Lcg r;
  constexpr int kKinds = 10;
  for (long i = 0; i < n; ++i) {
    int k = static_cast<int>(i % kKinds);
    int16_t type = k < 4 ? AD_ENT_LINE : k < 6 ? AD_ENT_CIRCLE : k < 8 ? AD_ENT_ARC : k < 9 ? AD_ENT_TEXT
                                                                                       : AD_ENT_POINT;
    ad_init_entity(dwg, type, &h, &e);
    switch (type) {
      case AD_ENT_LINE:
        for (double& v : e.line.pt0) v = r.next();
        for (double& v : e.line.pt1) v = r.next();
        break;
      case AD_ENT_CIRCLE:
        e.circle.pt0[0] = r.next(); e.circle.pt0[1] = r.next(); e.circle.radius = r.next();
        break;
      case AD_ENT_ARC:
        e.arc.pt0[0] = r.next(); e.arc.pt0[1] = r.next(); e.arc.radius = r.next();
        e.arc.stang = r.next() / 200; e.arc.endang = r.next() / 200;
        break;
      case AD_ENT_TEXT:
        e.text.pt0[0] = r.next(); e.text.pt0[1] = r.next(); e.text.height = 2.5;
        std::snprintf(e.text.text, sizeof e.text.text, "T%ld", i);
        break;
      default:
        e.point.pt0[0] = r.next(); e.point.pt0[1] = r.next();
        break;
    }
    ad_add_entity(dwg, ms, &h, &e);
  }
}

long file_size(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// Opens the file with the toolkit's open call; prints seconds and entities.
int read_only(const char* path) {
  auto t = Clock::now();
  AdDwg d = ad_open(path, 0);
  if (!d) {
    std::fprintf(stderr, "open failed: %s\n", ad_error_text());
    return 1;
  }
  long n = ad_entity_count32(d, ad_model_space(d));
  std::printf("%.6f %ld\n", seconds_since(t), n);
  return 0;
}

// Runs the read in a fresh process, so that its peak memory is its own.
bool timed_read(const char* self, const char* path, double* secs, double* peak_mb, long* entities) {
  int fd[2];
  if (pipe(fd) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    dup2(fd[1], 1);
    execl(self, self, "--read", path, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd[1]);
  char buf[64] = {};
  ssize_t got = read(fd[0], buf, sizeof buf - 1);
  close(fd[0]);
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid || got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  std::sscanf(buf, "%lf %ld", secs, entities);
  *peak_mb = ru.ru_maxrss / 1024.0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static AdOpenTable table;
  std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
  if (!ad_initialize(AD_MAX_OPEN, 0, 0, 0, 0, &table, data.c_str(), 0)) {
    std::fprintf(stderr, "%s\n", ad_error_text());
    return 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return read_only(argv[2]);
  long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  AdDwg dwg = ad_create();
  build(dwg, n);
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const std::string dwgpath = dir + "/bench_r13.dwg", dxfpath = dir + "/bench_r13.dxf";
  constexpr double kMB = 1024.0 * 1024.0, kUs = 1e6;

  struct Row { const char* name; int16_t type; std::string path; } rows[] = {
    {"DWG R13", AD_FILE_DWG, dwgpath}, {"DXF R13", AD_FILE_DXF, dxfpath}};
  std::printf("%ld entities\n", n);
  int failures = 0;
  for (const Row& row : rows) {
    auto t = Clock::now();
    bool saved = ad_save(dwg, row.path.c_str(), row.type, AD_VER_R13, 0, 0, 1, 0) != 0;
    if (!saved) {
      std::printf("%-8s save failed: %s\n", row.name, ad_error_text());
      ++failures;
      continue;
    }
    double ws = seconds_since(t);
    double mb = file_size(row.path.c_str()) / kMB;
    double rsecs = 0, peak = 0;
    long got = 0;
    if (!timed_read(argv[0], row.path.c_str(), &rsecs, &peak, &got)) {
      std::printf("%-8s open failed\n", row.name);
      ++failures;
      continue;
    }
    std::printf("%-8s file %.1f MB | write %.2f s, %.1f MB/s, %.3f us/entity | read %.2f s, %.1f MB/s, "
                "%.3f us/entity | peak %.0f MB = %.2f x file | %ld entities back\n",
                row.name, mb, ws, mb / ws, ws * kUs / n, rsecs, mb / rsecs, rsecs * kUs / n, peak,
                peak / mb, got);
    if (got != n) ++failures;
  }
  if (!(argc > 3 && std::strcmp(argv[3], "keep") == 0)) {
    std::remove(dwgpath.c_str());
    std::remove(dxfpath.c_str());
  }
  return failures ? 1 : 0;
}
