#include "dvbdata/si/DvbCrc.h"

#include <array>

#include "dvbdata/si/DvbUtils.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVANTA_CRC_CLMUL 1
#endif

namespace dvb {
namespace {

constexpr uint64_t Poly = 0x104C11DB7u;

// Slice-by-8 tables: Tables[0] is the classic byte table (entry i is the
// register after shifting i << 24 eight times); Tables[k][i] advances
// Tables[k-1][i] by one more zero byte.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    t[0][i] = r;
  }
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}

constexpr CrcTables Tables = MakeTables();

#ifdef ORVANTA_CRC_CLMUL

// x^n mod P, the factor that moves a 64-bit half n bits further along.
constexpr uint64_t XPowMod(int n) {
  uint64_t r = 1;
  while (n-- > 0) {
    r <<= 1;
    if (r & (uint64_t(1) << 32)) r ^= Poly;
  }
  return r;
}
constexpr uint64_t K576 = XPowMod(512 + 64), K512 = XPowMod(512), K192 = XPowMod(128 + 64), K128 = XPowMod(128);

// Folds `acc` (a 128-bit polynomial, bit i = x^i) forward over `bits` bits:
// hi·x^(bits+64) + lo·x^bits, each factor reduced mod P so products stay in 96 bits.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i acc, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), _mm_clmulepi64_si128(acc, k, 0x00));
}

// Sixteen message bytes as a polynomial: the first byte's top bit is x^127.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* q, __m128i swap) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), swap);
}

// Carry-less multiply folding: four 128-bit accumulators over 64-byte blocks,
// merged into one; the last 128 bits and the tail go through the table.
__attribute__((target("pclmul,sse4.1"))) uint32_t ClmulCrc(const uint8_t* p, size_t size, uint32_t crc) {
  const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i k512 = _mm_set_epi64x(int64_t(K576), int64_t(K512));
  const __m128i k128 = _mm_set_epi64x(int64_t(K192), int64_t(K128));
  // The running register joins the first four message bytes.
  __m128i a0 = _mm_xor_si128(Load(p, swap), _mm_set_epi32(int(crc), 0, 0, 0));
  __m128i a1 = Load(p + 16, swap), a2 = Load(p + 32, swap), a3 = Load(p + 48, swap);
  p += 64;
  size -= 64;
  while (size >= 64) {
    a0 = _mm_xor_si128(Fold(a0, k512), Load(p, swap));
    a1 = _mm_xor_si128(Fold(a1, k512), Load(p + 16, swap));
    a2 = _mm_xor_si128(Fold(a2, k512), Load(p + 32, swap));
    a3 = _mm_xor_si128(Fold(a3, k512), Load(p + 48, swap));
    p += 64;
    size -= 64;
  }
  __m128i a = _mm_xor_si128(Fold(a0, k128), a1);
  a = _mm_xor_si128(Fold(a, k128), a2);
  a = _mm_xor_si128(Fold(a, k128), a3);
  while (size >= 16) {
    a = _mm_xor_si128(Fold(a, k128), Load(p, swap));
    p += 16;
    size -= 16;
  }
  // The accumulator is congruent to everything consumed; its CRC from zero
  // continued over the tail is the CRC of the whole.
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, swap));
  crc = detail::Crc32Mpeg2Table(rest, 16, 0);
  return detail::Crc32Mpeg2Table(p, size, crc);
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

namespace detail {

uint32_t Crc32Mpeg2Table(const uint8_t* p, size_t size, uint32_t crc) {
  const auto& t = Tables;
  while (size >= 8) {
    const uint32_t a = crc ^ ReadBE32(p);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size--) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
  return crc;
}

}  // namespace detail

uint32_t Crc32Mpeg2(const uint8_t* p, size_t size, uint32_t crc) {
#ifdef ORVANTA_CRC_CLMUL
  // Below 128 bytes the table wins over setting up the fold.
  if (size >= 128 && HasClmul()) return ClmulCrc(p, size, crc);
#endif
  return detail::Crc32Mpeg2Table(p, size, crc);
}

uint32_t CrcMpeg2(const uint8_t* data, size_t size) { return __builtin_bswap32(Crc32Mpeg2(data, size)); }

bool CheckSectionCrc(const uint8_t* section, size_t size) {
  if (section == nullptr || size < 5) return false;
  return Crc32Mpeg2(section, size - 4) == ReadBE32(section + size - 4);
}

}  // namespace dvb
