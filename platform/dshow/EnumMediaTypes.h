/*
 * Hands out copies of a fixed list of media types in order, through a cursor that Next and Skip
 * move forward and Reset puts back to the start. A clone gets its own copy of the list and begins
 * at the same place.
 */
#pragma once
// IEnumMediaTypes over a list of media types taken when it is made.
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaType.h"

namespace dshow {

class TBCEnumMediaTypes final : public com::TUnknown, public IEnumMediaTypes {
public:
  explicit TBCEnumMediaTypes(std::vector<MediaType> types, size_t pos = 0) : types_(std::move(types)), pos_(pos) {}

  COM_DECLARE_UNKNOWN(IEnumMediaTypes)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  HRESULT Next(uint32_t count, AM_MEDIA_TYPE** types, uint32_t* fetched) override;
  HRESULT Skip(uint32_t count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** out) override;

private:
  std::vector<MediaType> types_;
  // Index of the next type to hand out. It must not exceed types_.size(), or the subtraction in
  // Skip would wrap.
  size_t pos_;
};

HRESULT CreateMediaTypeEnum(std::vector<MediaType> types, IEnumMediaTypes** out);

}  // namespace dshow
