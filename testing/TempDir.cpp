/*
 * Creates a uniquely named directory under the system temp path, moves file contents in and out of
 * it as raw bytes, and deletes the whole tree on destruction. The byte-vector overloads go through
 * the string ones.
 */
#include "testing/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvanta-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so it needs a mutable buffer, and path_ can
  // be taken only afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  // Tests may leave read-only files behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  auto p = path_ / name;
  // A name such as "a/b.txt" needs its parent folder first, since ofstream creates none.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void TempDir::write(const std::string& name, const std::vector<uint8_t>& content) const {
  write(name, std::string(content.begin(), content.end()));
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> TempDir::readBytes(const std::string& name) const {
  auto s = read(name);
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace testing_support
