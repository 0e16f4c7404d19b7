// The program end to end, as a person runs it: build/orvanta as a process of
// its own in a real window on an X server of the test's own, keys typed with
// xdotool, its sound written by SDL's disk driver, on a fresh configuration
// folder. Waits here are bounded polls for what the program shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "testing/TempDir.h"
#include "testing/xtest/XClient.h"
#include "testing/xtest/XServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kScreenW = 1024, kScreenH = 768;
constexpr int kWindowW = 800, kWindowH = 500;
// The control bar lies over the picture's lower part: the rows above it of
// the demo's 320 x 180 are compared, at a coarse size that a scaler's
// rounding does not decide.
constexpr int kComparedRows = 130;
constexpr int kCoarseW = 80, kCoarseH = 33;
constexpr double kSamePicture = 25;
// A picture of the demo's test pattern at all, even while a channel's first
// pictures still carry decoding faults; the name top left tells which.
constexpr double kSomePicture = 16;

// Polls until done() holds or the time is up; the program runs on its own.
bool PollFor(double seconds, const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A program's standard output, read whole.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// orvanta run as a process with its own environment; stderr to a file.
class TOrvanta {
public:
  TOrvanta(const std::vector<std::pair<std::string, std::string>>& env, const std::string& errFile) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e, name = var.substr(0, var.find('='));
      bool dropped = name == "ORVANTA_SIM_WORLD" || name == "ORVANTA_VCL_BACKEND" || name == "WAYLAND_DISPLAY";
      for (const auto& kv : env) dropped = dropped || kv.first == name;
      if (!dropped) vars.push_back(var);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = ORVANTA_EXE;
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TOrvanta() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TOrvanta(const TOrvanta&) = delete;
  TOrvanta& operator=(const TOrvanta&) = delete;

  bool Started() const { return pid_ > 0; }
  // Its exit code (1000 + the status when it did not exit); nullopt while it still runs.
  std::optional<int> Wait(double seconds) {
    std::optional<int> code;
    PollFor(seconds, [&] {
      int status = 0;
      if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
      pid_ = -1;
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
      return true;
    });
    return code;
  }

private:
  pid_t pid_ = -1;
};

// Pictures compared as a person sees them.
double Psnr(const gdi::Bitmap& a, const gdi::Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Empty()) return 0;
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const gdi::TColor p = a.GetColor(x, y), q = b.GetColor(x, y);
      for (int shift : {0, 8, 16}) {
        const double d = double((p >> shift) & 0xFF) - double((q >> shift) & 0xFF);
        sum += d * d;
      }
    }
  const double mse = sum / (3.0 * a.Width() * a.Height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The box-filtered picture at the given size (the screen shows it scaled up).
gdi::Bitmap Shrink(const gdi::Bitmap& src, int w, int h) {
  gdi::Bitmap out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int x0 = x * src.Width() / w, x1 = std::max(x0 + 1, (x + 1) * src.Width() / w);
      const int y0 = y * src.Height() / h, y1 = std::max(y0 + 1, (y + 1) * src.Height() / h);
      double c[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const gdi::TColor p = src.GetColor(sx, sy);
          c[0] += p & 0xFF, c[1] += (p >> 8) & 0xFF, c[2] += (p >> 16) & 0xFF;
        }
      const double n = double((x1 - x0) * (y1 - y0));
      out.SetColor(x, y, gdi::RGB(uint8_t(c[0] / n + 0.5), uint8_t(c[1] / n + 0.5), uint8_t(c[2] / n + 0.5)));
    }
  return out;
}

gdi::Bitmap Crop(const gdi::Bitmap& src, int left, int top, int w, int h) {
  w = std::min(w, src.Width() - left), h = std::min(h, src.Height() - top);
  gdi::Bitmap out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.SetColor(x, y, src.GetColor(left + x, top + y));
  return out;
}

void SavePng(const gdi::Bitmap& b, const std::string& file) {
  const std::vector<uint8_t> png = gdi::EncodePng(b);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// The rectangle of the picture in the video panel of a screenshot, inside
// the built-in skin's frame: the demo picture's edges are coloured (red
// left, cyan right), while overlays (control bar, info band) lie lower down
// and inwards, so one row across the upper part and the right edge's column
// find it.
struct TArea {
  int left = 0, top = 0, width = 0, height = 0;
};
constexpr int kFrameLeft = 6, kFrameTop = 28, kFrameRight = 6, kFrameBottom = 7;
bool Lit(const gdi::Bitmap& b, int x, int y) {
  const gdi::TColor p = b.GetColor(x, y);
  return (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) >= 60;
}
TArea PictureArea(const gdi::Bitmap& shot) {
  const int right = shot.Width() - kFrameRight, bottom = shot.Height() - kFrameBottom;
  const int row = kFrameTop + (bottom - kFrameTop) / 4;
  int l = kFrameLeft, r = right - 1;
  while (l < right && !Lit(shot, l, row)) ++l;
  while (r > l && !Lit(shot, r, row)) --r;
  if (r - l < 16) return {};
  int t = kFrameTop;
  while (t < bottom && !Lit(shot, r - 2, t)) ++t;
  int b = t;
  while (b + 1 < bottom && Lit(shot, r - 2, b + 1)) ++b;
  return {l, t, r - l + 1, b - t + 1};
}

// Demo frames decoded by ffmpeg (the oracle), one PNG each, of one service.
std::vector<gdi::Bitmap> DecodeFrames(const std::string& ts, int programId, const std::string& folder) {
  fs::create_directories(folder);
  const std::string cmd = "ffmpeg -loglevel error -y -i '" + ts + "' -map 0:p:" + std::to_string(programId) +
                          ":v:0 '" + folder + "/f%04d.png' 2>&1";
  Capture(cmd);
  std::vector<gdi::Bitmap> frames;
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%04d.png", i);
    gdi::Bitmap b;
    if (!fs::exists(folder + name) || !gdi::LoadPictureFromFile(folder + name, gdi::PictureFormat::Png, b)) break;
    frames.push_back(std::move(b));
  }
  return frames;
}

// The energy of one frequency against the whole signal's, 0..1, by an FFT
// over the mixed-down samples.
double ToneShare(const std::vector<float>& mono, int rate, double hz) {
  size_t n = 1;
  while (n * 2 <= mono.size() && n < (1u << 16)) n *= 2;
  if (n < 1024) return 0;
  std::vector<std::complex<double>> a(n);
  const size_t from = mono.size() - n;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));  // Hann
    a[i] = mono[from + i] * w;
  }
  for (size_t i = 1, j = 0; i < n; ++i) {  // bit reversal
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v, a[i + k + len / 2] = u - v;
      }
    }
  }
  double total = 0, band = 0;
  const double binHz = double(rate) / double(n);
  for (size_t k = 1; k < n / 2; ++k) {
    const double e = std::norm(a[k]);
    total += e;
    if (std::fabs(double(k) * binHz - hz) <= 10) band += e;
  }
  return total > 0 ? band / total : 0;
}

class Orvanta : public ::testing::Test {
protected:
  Orvanta() : x_(kScreenW, kScreenH) {}
  void SetUp() override {
    if (x_.Name().empty()) GTEST_SKIP() << x_.Error();
    if (Capture("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    setenv("DISPLAY", x_.Name().c_str(), 1);
    fs::create_directories(dir_.file("user"));
    fs::create_directories(dir_.file("objects"));
  }
  std::string Config(const std::string& name = "") const { return dir_.file("user") + "/Yelk/Orvanta/" + name; }
  std::string Audio() const { return dir_.file("audio.raw"); }
  std::string Stderr() const { return dir_.file("stderr.txt"); }

  std::unique_ptr<TOrvanta> Start(std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"DISPLAY", x_.Name()},
        {"SDL_AUDIODRIVER", "disk"},
        {"SDL_DISKAUDIOFILE", Audio()},
        {"ORVANTA_USER_APPDATA", dir_.file("user")},
        // Without the program folder's UserMode.ini the common folder is used: kept here too.
        {"ORVANTA_COMMON_APPDATA", dir_.file("user")},
        {"ORV_NAMED_OBJECTS_DIR", dir_.file("objects")},
        {"ORVANTA_VIDEOS", dir_.file("videos")},
    };
    for (auto& e : extra) env.push_back(e);
    auto p = std::make_unique<TOrvanta>(env, Stderr());
    EXPECT_TRUE(p->Started());
    return p;
  }

  // The main window on the screen, by its caption; 0 when none shows.
  unsigned long Window(double seconds = 10) {
    unsigned long id = 0;
    PollFor(seconds, [&] {
      id = std::strtoul(Capture("xdotool search --onlyvisible --name '^VIVAVU$' 2>/dev/null").c_str(), nullptr, 10);
      return id != 0;
    });
    return id;
  }
  // The window made large enough for a picture, focused for keys; the
  // program may still restore its stored size once after it showed.
  void Prepare(unsigned long window) {
    window_ = window;
    const std::string id = std::to_string(window);
    PollFor(5, [&] {
      Capture("xdotool windowsize --sync " + id + " " + std::to_string(kWindowW) + " " + std::to_string(kWindowH) +
              " 2>&1; xdotool windowfocus --sync " + id + " 2>&1");
      const gdi::Bitmap shot = Shot();
      return shot.Width() == kWindowW && shot.Height() == kWindowH;
    });
  }
  void Key(const std::string& key) { Capture("xdotool key --clearmodifiers " + key + " 2>&1"); }
  // The main window as it shows now (it may take its stored size after the resize above).
  gdi::Bitmap Shot() {
    const std::string g = Capture("xdotool getwindowgeometry --shell " + std::to_string(window_) + " 2>/dev/null");
    auto value = [&](const char* key) {
      const size_t at = g.find(key);
      return at == std::string::npos ? 0 : std::atoi(g.c_str() + at + std::strlen(key));
    };
    const int w = value("WIDTH="), h = value("HEIGHT=");
    return x_.Screenshot(0, 0, w > 0 ? w : kWindowW, h > 0 ? h : kWindowH);
  }

  // The picture in the video panel, scaled back to the demo's 320 x 180.
  std::optional<gdi::Bitmap> Picture() {
    const gdi::Bitmap shot = Shot();
    const TArea a = PictureArea(shot);
    if (a.width < 160 || a.height < 90) return std::nullopt;
    return Shrink(Crop(shot, a.left, a.top, a.width, a.height * kComparedRows / 180), kCoarseW, kCoarseH);
  }
  // The decoded frames as Picture() gives the screen, for each small margin
  // the presenter may leave off the picture's edges.
  static std::vector<gdi::Bitmap> References(const std::vector<gdi::Bitmap>& frames) {
    std::vector<gdi::Bitmap> out;
    for (int dx = 0; dx <= 6; dx += 2)
      for (int dy = 0; dy <= 3; ++dy)
        for (const auto& f : frames)
          out.push_back(Shrink(Crop(f, dx, dy, 320 - 2 * dx, (180 - 2 * dy) * kComparedRows / 180), kCoarseW, kCoarseH));
    return out;
  }
  // Best PSNR of the shown picture against the references.
  static double BestPsnr(const gdi::Bitmap& picture, const std::vector<gdi::Bitmap>& refs) {
    double best = 0;
    for (const auto& f : refs) best = std::max(best, Psnr(picture, f));
    return best;
  }

  // The disk driver's samples written after the given offset: interleaved
  // stereo at 48 kHz, float or 16-bit as the decoder gave them.
  std::vector<float> SoundSince(uintmax_t offset) {
    std::string bytes;
    rtl::ReadFileBytes(Audio(), bytes);
    // Each start of the sound device begins the file anew.
    if (bytes.size() >= offset) bytes.erase(0, size_t(offset));
    bool isFloat = bytes.size() >= 4096;
    for (size_t i = 0; isFloat && i + 4 <= bytes.size(); i += 4) {
      float f;
      std::memcpy(&f, bytes.data() + i, 4);
      isFloat = std::isfinite(f) && std::fabs(f) <= 2.0f;
    }
    std::vector<float> mono;
    if (isFloat) {
      for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        float l, r;
        std::memcpy(&l, bytes.data() + i, 4);
        std::memcpy(&r, bytes.data() + i + 4, 4);
        mono.push_back((l + r) / 2);
      }
    } else {
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t l, r;
        std::memcpy(&l, bytes.data() + i, 2);
        std::memcpy(&r, bytes.data() + i + 2, 2);
        mono.push_back(float(l + r) / 65536.0f);
      }
    }
    return mono;
  }
  uintmax_t AudioSize() {
    std::error_code ec;
    const auto n = fs::file_size(Audio(), ec);
    return ec ? 0 : n;
  }
  // Half a second of sound from now on carries the tone.
  bool Tone(double hz, double* share = nullptr) {
    const uintmax_t from = AudioSize();
    double s = 0;
    const bool ok = PollFor(8, [&] {
      const auto mono = SoundSince(from);
      if (mono.size() < 48000 / 2) return false;
      s = ToneShare(mono, 48000, hz);
      return s > 0.5;
    });
    if (share) *share = s;
    return ok;
  }
  // Sound keeps coming and its latest quarter second is silent (what the
  // device had queued before plays out first).
  bool Silence() {
    const uintmax_t from = AudioSize();
    return PollFor(10, [&] {
      const auto mono = SoundSince(from);
      if (mono.size() < 48000 / 4) return false;
      double peak = 0;
      for (size_t i = mono.size() - 48000 / 4; i < mono.size(); ++i) peak = std::max(peak, double(std::fabs(mono[i])));
      return peak < 1e-3;
    });
  }


  // The demo's TV services: the multiplex file, the service id, the first audio's tone.
  struct TService {
    const char* name;
    const char* file;
    int sid;
    double hz;
  };
  static constexpr TService kServices[] = {
      {"Orvanta Eins", "sat_19e2_11836h.ts", 28106, 440}, {"Orvanta Zwei", "sat_19e2_11836h.ts", 28107, 440},
      {"Orvanta HD", "sat_13e0_11766v.ts", 4801, 440},    {"Кино Орванта", "sat_13e0_11766v.ts", 4802, 880},
      {"Stadtkanal", "cable_346mhz.ts", 53001, 440},      {"Cable News", "cable_346mhz.ts", 53002, 660},
      {"Orvanta Terra", "terrestrial_506mhz.ts", 0x4001, 440}, {"ORVA-HD", "atsc_57mhz.ts", 1, 660},
      {"ORVA-2", "atsc_57mhz.ts", 2, 660},
  };
  void LoadServices() {
    refs_.clear();
    for (const TService& s : kServices)
      refs_.push_back(References(DecodeFrames(std::string(ORVANTA_DEMO_DIR) + "/" + s.file, s.sid,
                                              dir_.file("frames" + std::to_string(s.sid)))));
  }
  // The service whose picture the window shows (its name top left tells
  // services apart), -1 when none.
  int ShownService() {
    const auto picture = Picture();
    if (!picture) return -1;
    int best = -1;
    double bestLabel = 0;
    for (size_t i = 0; i < refs_.size(); ++i) {
      if (BestPsnr(*picture, refs_[i]) < kSomePicture) continue;
      double label = 0;
      const gdi::Bitmap mine = Crop(*picture, 0, 0, kCoarseW / 2, kCoarseH / 4);
      for (const auto& f : refs_[i]) label = std::max(label, Psnr(mine, Crop(f, 0, 0, kCoarseW / 2, kCoarseH / 4)));
      if (label > bestLabel) bestLabel = label, best = int(i);
    }
    return best;
  }
  int WaitService(double seconds) {
    int shown = -1;
    PollFor(seconds, [&] { return (shown = ShownService()) >= 0; });
    return shown;
  }
  // The shown picture stands still (paused) or moves on.
  bool PictureMoves() {
    const auto a = Picture();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto b = Picture();
    return a && b && Psnr(*a, *b) < 40;
  }
  bool Close(unsigned long window) {
    xtest::XClient client(x_.Name());
    return client.RequestClose(window);
  }
  std::string Read(const std::string& file) {
    std::string text;
    rtl::ReadFileBytes(file, text);
    return text;
  }

  // A top-level window by its caption; 0 when none shows.
  unsigned long FindWindow(const std::string& caption, double seconds) {
    unsigned long id = 0;
    PollFor(seconds, [&] {
      id = std::strtoul(Capture("xdotool search --onlyvisible --name '^" + caption + "$' 2>/dev/null").c_str(), nullptr, 10);
      return id != 0;
    });
    return id;
  }
  // Where a window lies on the screen and how large it is.
  TArea Geometry(unsigned long window) {
    const std::string g = Capture("xdotool getwindowgeometry --shell " + std::to_string(window) + " 2>/dev/null");
    auto value = [&](const char* key) {
      const size_t at = g.find(key);
      return at == std::string::npos ? 0 : std::atoi(g.c_str() + at + std::strlen(key));
    };
    return {value("X="), value("Y="), value("WIDTH="), value("HEIGHT=")};
  }
  gdi::Bitmap ShotOf(unsigned long window) {
    const TArea a = Geometry(window);
    return a.width > 0 ? x_.Screenshot(a.left, a.top, a.width, a.height) : gdi::Bitmap();
  }
  // A click at a point of a window, in its own coordinates.
  void Click(unsigned long window, int x, int y, int button = 1) {
    Capture("xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y) +
            " click " + std::to_string(button) + " 2>&1");
  }
  // The right-click menu over the picture, then the entry of an access key.
  // Without a window manager the keyboard focus does not come back to the
  // main window when a dialog closes: a key would reach no window at all.
  void MenuEntry(const std::string& accessKey) {
    Capture("xdotool windowfocus --sync " + std::to_string(window_) + " 2>&1");
    Click(window_, kWindowW / 2, kWindowH / 3, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Key(accessKey);
  }

  xtest::Xvfb x_;
  testing_support::TempDir dir_;
  std::vector<std::vector<gdi::Bitmap>> refs_;
  unsigned long window_ = 0;
};

TEST_F(Orvanta, FirstStartPlaysOrvantaEinsWithPictureAndSound) {
  const auto frames = DecodeFrames(std::string(ORVANTA_DEMO_DIR) + "/sat_19e2_11836h.ts", 28106, dir_.file("eins"));
  ASSERT_GT(frames.size(), 25u);
  const auto refs = References(frames);
  const auto start = Clock::now();
  auto orvanta = Start();
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << Capture("cat '" + Stderr() + "'");
  Prepare(window);
  double psnr = 0;
  std::optional<gdi::Bitmap> picture;
  const bool shown = PollFor(15, [&] {
    picture = Picture();
    return picture && (psnr = BestPsnr(*picture, refs)) >= kSamePicture;
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!shown) SavePng(Shot(), ::testing::TempDir() + "orvanta_first_start.png");
  EXPECT_TRUE(shown) << "PSNR " << psnr << " dB";
  EXPECT_LT(seconds, 5.0) << "the first picture came late";
  double share = 0;
  EXPECT_TRUE(Tone(440, &share)) << "440 Hz share " << share;

  // A second start on the same folder ends at once and leaves the first alone.
  auto second = Start();
  EXPECT_EQ(second->Wait(20), std::optional<int>(0));
  EXPECT_NE(Window(1), 0u);

  ASSERT_TRUE(Close(window));
  EXPECT_EQ(orvanta->Wait(30), std::optional<int>(0));
  for (const char* file : {"dvboptions.ini", "channels.dat", "epg.dat", "recordings.ini"})
    EXPECT_TRUE(fs::exists(Config(file))) << file << " not saved";
  // The options' first start chose the EVR, named "Auto", and the picture came through it.
  rtl::TMemIniFile ini(Config("dvboptions.ini"));
  EXPECT_EQ(ini.ReadString("Preferred", "PreferredVideoRenderer", ""), "Auto|{FA6FEB8A-5BB5-40B7-BEBE-CEBFF96D1282}");
  EXPECT_NE(Read(Config("debug.log")).find("EVR Scheduler    Start thread"), std::string::npos);
}

TEST_F(Orvanta, KeysSwitchGuideTeletextPauseMuteAndARestartResumes) {
  LoadServices();
  auto orvanta = Start();
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << Read(Stderr());
  Prepare(window);
  ASSERT_EQ(WaitService(15), 0) << "Orvanta Eins first";

  // T shows teletext over the picture, T again hides it.
  Key("t");
  EXPECT_TRUE(PollFor(5, [&] { return ShownService() < 0; })) << "teletext";
  Key("t");
  EXPECT_TRUE(PollFor(5, [&] { return ShownService() == 0; }));

  // Enter pauses into timeshift, Enter plays again.
  ASSERT_TRUE(PollFor(10, [&] { return PictureMoves(); }));
  Key("Return");
  EXPECT_TRUE(PollFor(5, [&] { return !PictureMoves(); })) << "paused";
  Key("Return");
  EXPECT_TRUE(PollFor(15, [&] { return PictureMoves(); })) << "plays again";

  // M mutes: the sound goes on, silent; M again brings the tone back.
  Key("m");
  EXPECT_TRUE(Silence());
  Key("m");
  EXPECT_TRUE(Tone(440));

  // Every demo picture is 16:9, MPEG-2 or H.264 (coded 320x192): each keeps Orvanta
  // Eins's shape, taken now that the heartbeat has set its aspect.
  TArea eins{};
  ASSERT_TRUE(PollFor(5, [&] { return (eins = PictureArea(Shot())).height > 0; }));
  const double einsShape = double(eins.width) / eins.height;
  auto sameShape = [&] {
    const TArea a = PictureArea(Shot());
    return a.height > 0 && std::abs(double(a.width) / a.height - einsShape) < 0.03 * einsShape;
  };

  // Up walks the list across both satellites and cable; Down comes back.
  std::vector<int> seen{0};
  auto reached = [&](int a, int b) {
    return std::find(seen.begin(), seen.end(), a) != seen.end() || std::find(seen.begin(), seen.end(), b) != seen.end();
  };
  for (int press = 0; press < 12 && !(reached(2, 3) && reached(4, 5)); ++press) {
    Key("Up");
    const int before = seen.back();
    int now = -1;
    PollFor(10, [&] { return (now = ShownService()) >= 0 && now != before; });
    if (now < 0 || now == before) {  // radio or scrambled: no picture of its own
      continue;
    }
    seen.push_back(now);
    EXPECT_TRUE(PollFor(5, sameShape)) << kServices[now].name << " shown at " << PictureArea(Shot()).width << "x"
                                       << PictureArea(Shot()).height << ", Orvanta Eins at " << eins.width << "x"
                                       << eins.height;
    double share = 0;
    EXPECT_TRUE(Tone(kServices[now].hz, &share)) << kServices[now].name << " " << share;
  }
  std::string walk;
  for (int i : seen) walk += std::string(kServices[i].name) + ", ";
  EXPECT_TRUE(reached(2, 3)) << "the second satellite: " << walk;
  EXPECT_TRUE(reached(4, 5)) << "cable: " << walk;
  // Down walks back from cable onto the satellites (past channels without a picture of their own).
  int down = -1;
  for (int press = 0; press < 5 && !(down >= 0 && down <= 3); ++press) {
    Key("Down");
    PollFor(6, [&] { return (down = ShownService()) >= 0 && down <= 3; });
  }
  EXPECT_TRUE(down >= 0 && down <= 3) << walk;
  const int playing = down;

  // E opens the guide.
  Key("e");
  unsigned long guide = 0;
  PollFor(5, [&] {
    guide = std::strtoul(Capture("xdotool search --onlyvisible --name '^EPG$' 2>/dev/null").c_str(), nullptr, 10);
    return guide != 0;
  });
  EXPECT_NE(guide, 0u) << "guide";
  if (guide) {
    Close(guide);
    EXPECT_TRUE(PollFor(5, [&] { return Capture("xdotool search --onlyvisible --name '^EPG$' 2>/dev/null").empty(); }));
  }

  ASSERT_TRUE(Close(window));
  EXPECT_EQ(orvanta->Wait(30), std::optional<int>(0));
  EXPECT_NE(Read(Config("channels.names")).find("Кино Орванта"), std::string::npos);

  // A restart comes back to the last channel.
  auto again = Start();
  const unsigned long window2 = Window();
  ASSERT_NE(window2, 0u);
  Prepare(window2);
  const int resumed = WaitService(15);
  // Services of one multiplex are told apart by their names alone, which the
  // coarse comparison may mix up; the multiplex must be the same.
  ASSERT_GE(resumed, 0) << walk;
  ASSERT_GE(playing, 0) << walk;
  EXPECT_STREQ(kServices[resumed].file, kServices[playing].file) << kServices[resumed].name << " after " << kServices[playing].name;
  ASSERT_TRUE(Close(window2));
  EXPECT_EQ(again->Wait(30), std::optional<int>(0));
  EXPECT_NE(Read(Config("channels.names")).find("Кино Орванта"), std::string::npos);
}

TEST_F(Orvanta, RRecordsTheServiceIntoATransportStream) {
  LoadServices();
  auto orvanta = Start();
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << Read(Stderr());
  Prepare(window);
  ASSERT_EQ(WaitService(15), 0);
  // R records a few seconds into a TS that ffprobe reads with the service's streams.
  Key("r");
  std::string recording;
  PollFor(10, [&] {
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.path().extension() == ".ts" && e.path().filename() != "Timeshift.ts" && fs::file_size(e.path()) > 200000)
        recording = e.path().string();
    return !recording.empty();
  });
  Key("r");
  ASSERT_FALSE(recording.empty()) << "no recording";
  const std::string probe = Capture("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + recording + "'");
  EXPECT_NE(probe.find("video"), std::string::npos) << probe;
  EXPECT_NE(probe.find("audio"), std::string::npos) << probe;
  auto files = [&] {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) n += e.path().extension() == ".ts";
    return n;
  };
  // Two quick presses, the second before the program's next status step:
  // that recording starts and ends too.
  Key("r");
  Key("r");
  EXPECT_TRUE(PollFor(5, [&] { return files() == 2; }));
  // No recording goes on: the program closes, and no other file was begun.
  ASSERT_TRUE(Close(window));
  EXPECT_EQ(orvanta->Wait(30), std::optional<int>(0)) << "closing refused while recording";
  EXPECT_EQ(files(), 2);
}

// Bad input at start: named on stderr, the program still comes up.
TEST_F(Orvanta, ABrokenWorldFileIsNamedAndTheProgramStartsWithoutTuners) {
  dir_.write("broken.ini", std::string("[Tuner1]\nKind=Satellite\nLnb=\x01\x02\n[Tuner2\n"));
  auto orvanta = Start({{"ORVANTA_SIM_WORLD", dir_.file("broken.ini")}});
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << Read(Stderr());
  EXPECT_TRUE(PollFor(5, [&] { const std::string err = Read(Stderr());
    return err.find("broken.ini") != std::string::npos && err.find("[Tuner1] Lnb") != std::string::npos; })) << Read(Stderr());
  ASSERT_TRUE(Close(window));
  EXPECT_EQ(orvanta->Wait(30), std::optional<int>(0));
}

TEST_F(Orvanta, ADamagedGuideFileIsSetAsideAndTheChannelStillPlays) {
  LoadServices();
  fs::create_directories(Config());
  dir_.write("user/Yelk/Orvanta/epg.dat", std::string(1000, '\x7f'));
  auto orvanta = Start();
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << Read(Stderr());
  Prepare(window);
  EXPECT_EQ(WaitService(15), 0);
  ASSERT_TRUE(Close(window));
  EXPECT_EQ(orvanta->Wait(30), std::optional<int>(0));
  EXPECT_EQ(Read(Config("epg.dat.bad")), std::string(1000, '\x7f'));
}

// The CAM sits on the fourth tuner only: preferred in hardware.ini, it takes
// the first channel, and the right-click menu's CAM entry opens its menu.
TEST_F(Orvanta, TheRightClickMenusCamOfTheFourthTunerAnswersAndChannelScanScans) {
  LoadServices();
  {
    auto first = Start();
    const unsigned long window = Window();
    ASSERT_NE(window, 0u) << Read(Stderr());
    ASSERT_TRUE(Close(window));
    ASSERT_EQ(first->Wait(30), std::optional<int>(0));
  }
  // Closed at once, before it had read its settings, it keeps the stored channel.
  EXPECT_NE(rtl::TMemIniFile(Config("dvboptions.ini")).ReadString("General", "LastChannel", ""), "");
  {
    rtl::TMemIniFile ini(Config("hardware.ini"));
    bool found = false;
    for (const std::string& section : ini.ReadSections())
      if (ini.ReadString(section, "Name", "").starts_with("Qex 4410 CI Tuner")) ini.WriteInteger(section, "Status", 2), found = true;
    ASSERT_TRUE(found) << Read(Config("hardware.ini"));
    ini.UpdateFile();
  }
  auto orvanta = Start();
  const unsigned long window = Window();
  ASSERT_NE(window, 0u) << Read(Stderr());
  Prepare(window);
  const int shown = WaitService(15);
  if (shown != 0) SavePng(Shot(), ::testing::TempDir() + "orvanta_cam_tuner.png");
  ASSERT_EQ(shown, 0) << Read(Stderr());

  // "&Conditional Access Module..." by its access key.
  MenuEntry("c");
  const unsigned long cam = FindWindow("CAM Interface", 5);
  ASSERT_NE(cam, 0u) << "CAM dialog";
  // The CAM's main menu fills the list; its first entry chosen and sent.
  const int listX = 8 + 10 + 40, listY = 62 + 58 + 8;
  gdi::Bitmap before;
  // The CAM library finds the CAM some seconds after the tuner started; a
  // menu asked for before that gets no answer, and "Menu" asks again.
  auto asked = Clock::now();
  const bool menu = PollFor(40, [&] {
    if (Clock::now() - asked > std::chrono::seconds(3)) {
      Click(cam, 306 + 37, 338 + 12);
      asked = Clock::now();
    }
    before = ShotOf(cam);
    return before.Width() > listX && before.GetColor(listX, listY) != before.GetColor(listX, listY + 60);
  });
  SavePng(before, ::testing::TempDir() + "orvanta_cam_menu.png");
  EXPECT_TRUE(menu) << "no CAM menu";
  Click(cam, listX, listY);
  Click(cam, 138 + 30, 338 + 12);
  gdi::Bitmap after;
  const bool next = PollFor(5, [&] {
    after = ShotOf(cam);
    // The header lines ("Orvanta CAM", "Main menu") give way to the chosen entry's.
    return Psnr(Crop(after, 18, 80, 364, 36), Crop(before, 18, 80, 364, 36)) < 30;
  });
  SavePng(after, ::testing::TempDir() + "orvanta_cam_next.png");
  EXPECT_TRUE(next) << "the next menu did not show";
  Close(cam);
  EXPECT_TRUE(PollFor(5, [&] { return FindWindow("CAM Interface", 0) == 0; }));

  // "Channel&scan..." of the same menu: the first demo satellite's list
  // scanned on a free tuner, the channel list saved at its end.
  const auto saved = fs::last_write_time(Config("channels.dat"));
  MenuEntry("s");
  const unsigned long scan = FindWindow("Scan channels", 5);
  ASSERT_NE(scan, 0u) << "scan dialog";
  Click(scan, 220, 86);  // the transponder list: the first after "Complete Scan"
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Key("Down");
  Key("Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Click(scan, 185, 416);  // "Scan Range"
  const bool scanned = PollFor(30, [&] { return fs::last_write_time(Config("channels.dat")) != saved; });
  SavePng(ShotOf(scan), ::testing::TempDir() + "orvanta_scan.png");
  EXPECT_TRUE(scanned) << "no scan";
  Close(scan);
  EXPECT_TRUE(PollFor(5, [&] { return FindWindow("Scan channels", 0) == 0; }));
  ASSERT_TRUE(Close(window));
  EXPECT_EQ(orvanta->Wait(30), std::optional<int>(0));
}

}  // namespace
