/*
 * Keeps a locked process-wide table of lent buffers: the constructor enters one, the lookup finds
 * it by token, and the destructor ends the loan.
 */
#include "platform/bda/TunnelBuffers.h"

#include <mutex>
#include <unordered_map>

namespace bda {
namespace {

struct TLoanTable {
  std::mutex lock;
  std::unordered_map<uint32_t, std::span<uint8_t>> loans;
  uint32_t next = 0;
};

TLoanTable& Loans() {
  static TLoanTable table;
  return table;
}

}  // namespace

TTunnelBuffer::TTunnelBuffer(std::span<uint8_t> buffer) {
  if (buffer.empty()) return;
  TLoanTable& t = Loans();
  std::lock_guard g(t.lock);
  // Tokens are not reused soon, so a stale one finds nothing rather than another loan.
  do token_ = ++t.next;
  while (token_ == 0 || t.loans.contains(token_));
  // Only the view is stored; the bytes stay with the lender.
  t.loans.emplace(token_, buffer);
}

TTunnelBuffer::~TTunnelBuffer() {
  if (token_ == 0) return;
  TLoanTable& t = Loans();
  std::lock_guard g(t.lock);
  t.loans.erase(token_);
}

std::span<uint8_t> ResolveTunnelBuffer(uint32_t token) {
  if (token == 0) return {};
  TLoanTable& t = Loans();
  // The lock covers the lookup only, so the returned span must not outlive the loan.
  std::lock_guard g(t.lock);
  const auto it = t.loans.find(token);
  return it == t.loans.end() ? std::span<uint8_t>{} : it->second;
}

}  // namespace bda
