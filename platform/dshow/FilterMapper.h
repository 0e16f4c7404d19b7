#pragma once
// The filter mapper: the registry of filters a graph may insert by itself,
// with their pins' media types and a merit. EnumMatchingFilters lists the
// filters that take (or give) given types, highest merit first. A registered
// filter also appears in its category of the system device enumerator.
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Moniker.h"
#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/MediaGuids.h"

namespace dshow {

constexpr uint32_t MERIT_PREFERRED = 0x800000;
constexpr uint32_t MERIT_NORMAL = 0x600000;
constexpr uint32_t MERIT_UNLIKELY = 0x400000;
constexpr uint32_t MERIT_DO_NOT_USE = 0x200000;
constexpr uint32_t MERIT_SW_COMPRESSOR = 0x100000;
constexpr uint32_t MERIT_HW_COMPRESSOR = 0x100050;

struct TRegPinType {
  GUID Major;
  GUID Sub;  // GUID_NULL: any subtype of the major type
};

struct TRegFilterPin {
  PIN_DIRECTION Direction = PINDIR_INPUT;
  bool Rendered = false;
  bool Zero = false;
  bool Many = false;
  std::vector<TRegPinType> Types;
};

struct TRegFilter {
  CLSID Clsid{};
  std::string Name;
  uint32_t Merit = MERIT_NORMAL;
  std::vector<TRegFilterPin> Pins;
  GUID Category = CLSID_LegacyAmFilterCategory;
};

// Removes the filter from the registry when destroyed.
class TFilterRegistration {
public:
  TFilterRegistration() = default;
  explicit TFilterRegistration(uint64_t id) : id_(id) {}
  TFilterRegistration(TFilterRegistration&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  TFilterRegistration& operator=(TFilterRegistration&& o) noexcept;
  ~TFilterRegistration();
  void Keep() { id_ = 0; }

private:
  uint64_t id_ = 0;
};

[[nodiscard]] TFilterRegistration RegisterFilter(TRegFilter filter);

// What EnumMatchingFilters asks for. Type lists are (major, sub) pairs;
// GUID_NULL on either side matches anything.
struct TFilterQuery {
  uint32_t MinMerit = 0;
  bool InputNeeded = false;
  std::vector<TRegPinType> InputTypes;
  bool Render = false;  // the matching input pin must be a rendered one
  bool OutputNeeded = false;
  std::vector<TRegPinType> OutputTypes;
};

// Matching filters, highest merit first (registration order among equals).
std::vector<TRegFilter> MatchingFilters(const TFilterQuery& query);
// One registered filter by class.
bool FindRegisteredFilter(const CLSID& clsid, TRegFilter& out);

class IFilterMapper2 : public IUnknown {
public:
  virtual HRESULT CreateCategory(const CLSID& category, uint32_t merit, const char16_t* description) = 0;
  virtual HRESULT UnregisterFilter(const CLSID* category, const char16_t* instance, const CLSID& filter) = 0;
  virtual HRESULT RegisterFilter(const TRegFilter* filter) = 0;
  virtual HRESULT EnumMatchingFilters(com::IEnumMoniker** out, uint32_t flags, bool exactMatch, uint32_t minMerit,
                                      bool inputNeeded, uint32_t inputTypeCount, const GUID* inputTypes,
                                      const void* mediumIn, const GUID* pinCategoryIn, bool render,
                                      bool outputNeeded, uint32_t outputTypeCount, const GUID* outputTypes,
                                      const void* mediumOut, const GUID* pinCategoryOut) = 0;
};
inline constexpr IID IID_IFilterMapper2 = {0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
inline constexpr CLSID CLSID_FilterMapper2 = {0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// The class-table entry of CLSID_FilterMapper2.
HRESULT CreateFilterMapper(IUnknown* outer, const IID& iid, void** out);

}  // namespace dshow
