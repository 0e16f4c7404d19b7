// Writes EIA-608 captions into an MPEG-2 video elementary stream as ATSC
// "GA94" user data, one field-1 pair per picture in display order.
//
//   cc_insert SCRIPT IN.m2v OUT.m2v PAIRS.txt
//
// SCRIPT, one command a line ('#' starts a comment):
//   rcl | enm | eoc | edm | cr | ru2 | ru3 | ru4   control code, sent twice
//   pac ROW [INDENT]                               preamble address (row 1-15), sent twice
//   midrow                                         mid-row code (white), sent twice
//   text STRING                                    characters, two a picture
//   wait N                                         N pictures of null pairs
// PAIRS.txt gets the two bytes of every picture in display order (hex, with
// parity), so a test can feed another caption decoder the same line 21.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testing/CaptionBuilder.h"

namespace {

struct Pair {
  uint8_t b1, b2;
};

uint8_t Parity(uint8_t b) { return testing_cc::OddParity(b); }

[[noreturn]] void Fail(const std::string& why) {
  std::cerr << "cc_insert: " << why << "\n";
  std::exit(1);
}

Pair Pac(int row, int indent) {
  static const uint8_t first[16] = {0, 0x11, 0x11, 0x12, 0x12, 0x15, 0x15, 0x16,
                                    0x16, 0x17, 0x17, 0x10, 0x13, 0x13, 0x14, 0x14};
  if (row < 1 || row > 15 || indent < 0 || indent > 28 || indent % 4) Fail("bad pac");
  const bool lower = row <= 10 ? row % 2 == 0 : row == 13 || row == 15;
  uint8_t b2 = uint8_t(0x40 | (lower ? 0x20 : 0));
  if (indent) b2 |= uint8_t(0x10 | (indent / 4) << 1);
  return {first[row], b2};
}

std::vector<Pair> ReadScript(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot read " + path);
  std::vector<Pair> out;
  auto twice = [&](Pair p) { out.push_back(p); out.push_back(p); };
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string cmd;
    ss >> cmd;
    if (cmd == "rcl") twice({0x14, 0x20});
    else if (cmd == "ru2") twice({0x14, 0x25});
    else if (cmd == "ru3") twice({0x14, 0x26});
    else if (cmd == "ru4") twice({0x14, 0x27});
    else if (cmd == "edm") twice({0x14, 0x2C});
    else if (cmd == "cr") twice({0x14, 0x2D});
    else if (cmd == "enm") twice({0x14, 0x2E});
    else if (cmd == "eoc") twice({0x14, 0x2F});
    else if (cmd == "midrow") twice({0x11, 0x20});
    else if (cmd == "pac") {
      int row = 0, indent = 0;
      ss >> row >> indent;
      twice(Pac(row, indent));
    } else if (cmd == "text") {
      const std::string t = line.size() > 5 ? line.substr(5) : "";
      for (size_t i = 0; i < t.size(); i += 2)
        out.push_back({uint8_t(t[i]), i + 1 < t.size() ? uint8_t(t[i + 1]) : uint8_t(0)});
    } else if (cmd == "wait") {
      int n = 0;
      ss >> n;
      for (int i = 0; i < n; ++i) out.push_back({0, 0});
    } else {
      Fail("unknown command: " + line);
    }
  }
  return out;
}

std::vector<uint8_t> UserData(Pair p) { return testing_cc::Ga94UserData({Parity(p.b1), Parity(p.b2)}); }

bool StartCode(const std::vector<uint8_t>& d, size_t i) {
  return i + 3 < d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) Fail("usage: cc_insert SCRIPT IN.m2v OUT.m2v PAIRS.txt");
  const std::vector<Pair> script = ReadScript(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) Fail(std::string("cannot read ") + argv[2]);
  const std::vector<uint8_t> es((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Display index of each picture: pictures of earlier GOPs plus its temporal_reference.
  std::vector<uint8_t> out;
  out.reserve(es.size() + es.size() / 8);
  size_t gopBase = 0, inGop = 0, pictures = 0;
  bool pendingInsert = false;
  Pair pending{};
  for (size_t i = 0; i < es.size(); ++i) {
    if (StartCode(es, i)) {
      const uint8_t code = es[i + 3];
      if (code == 0xB8) {
        gopBase += inGop;
        inGop = 0;
      } else if (code == 0x00 && i + 5 < es.size()) {
        const size_t tr = size_t(es[i + 4]) << 2 | es[i + 5] >> 6;
        const size_t display = gopBase + tr;
        ++inGop;
        ++pictures;
        pending = display < script.size() ? script[display] : Pair{0, 0};
        pendingInsert = true;
      } else if (code >= 0x01 && code <= 0xAF && pendingInsert) {
        const auto ud = UserData(pending);
        out.insert(out.end(), ud.begin(), ud.end());
        pendingInsert = false;
      }
    }
    out.push_back(es[i]);
  }
  if (pictures < script.size()) Fail("the video has fewer pictures than the script has pairs");

  std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  std::ofstream pairs(argv[4]);
  char buf[16];
  for (size_t i = 0; i < pictures; ++i) {
    const Pair p = i < script.size() ? script[i] : Pair{0, 0};
    std::snprintf(buf, sizeof buf, "%02x %02x\n", Parity(p.b1), Parity(p.b2));
    pairs << buf;
  }
  std::cerr << "cc_insert: " << pictures << " pictures, " << script.size() << " caption pairs\n";
  return 0;
}
