#pragma once
// The tuning spaces this machine keeps, and the system tuning-space
// container over them: what one program adds, the next finds.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/bda/TuningSpaceContainer.h"
#include "platform/com/ClassFactory.h"

namespace sim {

class TSimTuningSpaces : public std::enable_shared_from_this<TSimTuningSpaces> {
public:
  // Copies of the spaces kept, in the order they were added.
  std::vector<com::ComPtr<bda::ITuningSpace>> Spaces();
  // Keeps a copy; a unique name already kept is refused.
  com::HRESULT Add(bda::ITuningSpace* space, int32_t* index);
  // The container class over this store; it lasts as long as the result.
  com::TClassRegistration Register();

private:
  std::mutex m_;
  std::vector<com::ComPtr<bda::ITuningSpace>> spaces_;
};

// What the container answers for a unique name it already keeps.
constexpr com::HRESULT kDuplicateName = com::HRESULT(0x80070034u);

}  // namespace sim
