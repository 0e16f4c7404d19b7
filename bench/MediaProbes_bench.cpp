// Probing media files: the probes against ffprobe on the same files in the
// same run. The files are the probe fixtures (tools/make_probe_fixtures.sh)
// and a 20 MB transport stream made of one of them repeated, where both ends of
// the file are read. Peers: the ffprobe program as a user runs it (process
// start included), and libavformat's open and find_stream_info in this process,
// which is ffprobe's own probing without the process. Reported per file: the
// median time of each and the ratio of the probe's median to the peer's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "streamengine/probes/UAudioESReader.h"
#include "streamengine/probes/UPSReader.h"
#include "streamengine/probes/UTSReader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The compiler names this file relative to the build folder, which holds bench/ with this program.
fs::path Fixtures() {
  fs::path file = __FILE__;
  std::error_code ec;
  if (file.is_relative()) file = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / file;
  return file.parent_path() / "../streamengine/probes/tests/fixtures/probes";
}
const fs::path kFixtures = Fixtures();

struct TProbeFile {
  const char* name;
  int kind;  // 0 transport stream, 1 program stream, else the audio element kind
};

const TProbeFile kFiles[] = {{"three_programs.ts", 0}, {"dvb_ac3.ts", 0}, {"program.vob", 1},
                             {"audio.mp2", 7},         {"audio.ac3", 8},  {"large.ts", 0}};

// large.ts, made once per run in a temporary folder.
const fs::path& WorkDir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "orvanta-probe-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return fs::path();
    std::ifstream in(kFixtures / "three_programs.ts", std::ios::binary);
    const std::string once((std::istreambuf_iterator<char>(in)), {});
    std::ofstream out(fs::path(tmpl) / "large.ts", std::ios::binary);
    for (size_t written = 0; !once.empty() && written < 20u << 20; written += once.size()) out << once;
    return fs::path(tmpl);
  }();
  return dir;
}

struct TCleanup {
  ~TCleanup() {
    std::error_code ec;
    if (!WorkDir().empty()) fs::remove_all(WorkDir(), ec);
  }
} g_cleanup;

std::string PathOf(const TProbeFile& f) {
  return ((std::string(f.name) == "large.ts" ? WorkDir() : kFixtures) / f.name).string();
}

int32_t Probe(const TProbeFile& f) {
  const std::string path = PathOf(f);
  if (f.kind == 0) return streamengine::TTSReader(path).Found();
  if (f.kind == 1) return streamengine::TPSReader(path).Found();
  return streamengine::TAudioESReader(path, uint8_t(f.kind)).Found();
}

bool Libavformat(const TProbeFile& f) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, PathOf(f).c_str(), nullptr, nullptr) < 0) return false;
  const bool found = avformat_find_stream_info(context, nullptr) >= 0 && context->nb_streams > 0;
  avformat_close_input(&context);
  return found;
}

bool Ffprobe(const TProbeFile& f) {
  const std::string path = PathOf(f);
  const char* argv[] = {"ffprobe", "-v", "error", "-show_programs", "-show_streams", "-show_format",
                        "-of", "flat", path.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "ffprobe", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::map<std::string, double> g_probeMedian;

// Times each run; the counters give the median in microseconds and, for a
// peer, the probe's median divided by the peer's.
template <class Run>
void Measure(benchmark::State& state, const TProbeFile& f, Run run, bool isProbe) {
  std::vector<double> seconds;
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool ok = run(f);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
      state.SkipWithError("nothing found");
      return;
    }
    state.SetIterationTime(s);
    seconds.push_back(s);
  }
  const double median = Median(seconds);
  state.counters["median_us"] = median * 1e6;
  if (isProbe) g_probeMedian[f.name] = median;
  else if (g_probeMedian.count(f.name) && median > 0) state.counters["probe_ratio"] = g_probeMedian[f.name] / median;
}

const int g_registered = [] {
  av_log_set_level(AV_LOG_QUIET);  // the repeated file's time stamps jump back
  for (const TProbeFile& f : kFiles) {
    benchmark::RegisterBenchmark((std::string("Probe/") + f.name).c_str(), [f](benchmark::State& s) {
      Measure(s, f, [](const TProbeFile& file) { return Probe(file) > 0; }, true);
    })->Iterations(101)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("Libavformat/") + f.name).c_str(), [f](benchmark::State& s) {
      Measure(s, f, Libavformat, false);
    })->Iterations(101)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("Ffprobe/") + f.name).c_str(), [f](benchmark::State& s) {
      Measure(s, f, Ffprobe, false);
    })->Iterations(21)->UseManualTime()->Unit(benchmark::kMicrosecond);
  }
  return 0;
}();

}  // namespace
