/*
 * Names media types in both directions and fills the lists of registered or offered filters. The
 * tables are plain vectors searched from the top, so row order decides which name or GUID wins.
 * The list functions empty their output first, then either walk a moniker enumerator or test a
 * fixed set of renderer choices. Both moniker walks read each entry through ReadMonikerItem, so a
 * registration that cannot be opened is left out without ending the listing.
 */
#include "playback/graph/UVxGBMediaTypes.h"

#include <exception>

#include "platform/com/ClassFactory.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/SysDevEnum.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/MediaGuids.h"

namespace playback::graph {

namespace {

// Takes exactly four characters plus the terminator, so a literal of another length does not
// compile. The characters fill the GUID's first field with the first one in the low byte: "divx"
// gives 0x78766964. Case therefore changes the GUID, which is why several codes have a lower-case
// and an upper-case row below.
constexpr GUID MtgFourCC(const char (&s)[5]) { return com::FourCCGUID(com::MakeFourCC(s[0], s[1], s[2], s[3])); }
// This helper and the two after it each hold the fixed tail of one GUID family, so a row states
// only the first field. A GUID with another tail has to be written out in full, as some rows do.
constexpr GUID MsGuid(uint32_t d1) { return {d1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}; }
constexpr GUID Mpeg2Guid(uint32_t d1) { return {d1, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}}; }
constexpr GUID AnalogGuid(uint32_t d1) { return {d1, 0x7817, 0x11CF, {0x8A, 0x03, 0x00, 0xAA, 0x00, 0x6E, 0xCB, 0x65}}; }

// The CLSID of a moniker's property bag; missing or unreadable: GUID_NULL.
bool ReadMonikerItem(com::IMoniker* moniker, TFilterItem& item) {
  // False only when the bag cannot be opened, and item is then untouched. A bag that opens gives
  // true even if it lacks a name or class.
  com::ComPtr<com::IPropertyBag> bag;
  if (com::FAILED(moniker->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()))) ||
      !bag)
    return false;
  // Clears whatever the caller's item held, so a value missing from this bag cannot be taken from
  // an earlier entry.
  item = {};
  // The result is not checked: an entry without a friendly name still counts as read.
  com::ReadBagString(bag.Get(), "FriendlyName", item.Name);
  std::string clsid;
  // Set explicitly on either failure, so the field never depends on what a failed parse left in
  // it.
  if (!com::ReadBagString(bag.Get(), "CLSID", clsid) || !com::StringToGUID(clsid, item.CLSID)) item.CLSID = com::GUID_NULL;
  return true;
}

// Lists a device category; E_FAIL when the enumerator cannot be made.
HRESULT ListCategory(const GUID& category, TFilterItemList& out, bool skipNull) {
  // With skipNull set, entries without a usable class are dropped; without it they are listed with
  // GUID_NULL. Entries are added to out, so callers clear it first.
  auto devEnum = com::CreateInstance<com::ICreateDevEnum>(com::CLSID_SystemDeviceEnum, com::IID_ICreateDevEnum);
  if (!devEnum) return com::E_FAIL;
  com::ComPtr<com::IEnumMoniker> e;
  const HRESULT hr = devEnum->CreateClassEnumerator(category, e.Put(), 0);
  if (com::FAILED(hr)) return com::E_FAIL;
  // CreateClassEnumerator reports this case with S_FALSE, which passes the FAILED test above, so
  // the pointer has to be tested on its own before the loop uses it.
  if (!e) return com::S_OK;  // an empty category
  com::ComPtr<com::IMoniker> m;
  // Compared with S_OK rather than tested for success: the enumerator ends with S_FALSE, itself a
  // success code, and a SUCCEEDED test would not stop there.
  while (e->Next(1, m.Put(), nullptr) == com::S_OK) {
    TFilterItem item;
    if (ReadMonikerItem(m.Get(), item) && !(skipNull && item.CLSID == com::GUID_NULL)) out.Add(item);
  }
  return com::S_OK;
}

}  // namespace

// "Any Type" stands for GUID_NULL, which is also what TypeNameToGuid returns for text it does not
// know. The two cases cannot be told apart from the returned value.
const std::vector<TNamedGuid> MajorTypeNames = {
    {"Any Type", com::GUID_NULL},
    {"MEDIATYPE_AnalogAudio", AnalogGuid(0x0482DEE1)},
    // The published value: {0482DDE2-...} is the NTSC-M subtype.
    {"MEDIATYPE_AnalogVideo", AnalogGuid(0x0482DDE1)},
    {"MEDIATYPE_Audio", dshow::MEDIATYPE_Audio},
    {"MEDIATYPE_AUXLine21Data", {0x670AEA80, 0x3A82, 0x11D0, {0xB7, 0x9B, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}}},
    {"MEDIATYPE_File", MtgFourCC("file")},
    {"MEDIATYPE_Interleaved", MtgFourCC("iavs")},
    {"MEDIATYPE_Midi", MtgFourCC("mids")},
    {"MEDIATYPE_MPEG2_PES", Mpeg2Guid(0xE06D8020)},
    {"MEDIATYPE_ScriptCommand", MtgFourCC("scmd")},
    {"MEDIATYPE_Stream", MsGuid(0xE436EB83)},
    {"MEDIATYPE_Text", MtgFourCC("txts")},
    {"MEDIATYPE_Timecode", AnalogGuid(0x0482DEE3)},
    {"MEDIATYPE_Video", dshow::MEDIATYPE_Video},
};

// There is no row for GUID_NULL here, so GuidToTypeName shows a null subtype as GUID text.
// TypeNameToGuid parses that text back, so the value survives the round trip.
const std::vector<TNamedGuid> SubTypeNames = {
    {"MEDIASUBTYPE_None", MsGuid(0xE436EB8E)},
    {"MEDIASUBTYPE_MPEG1Packet", MsGuid(0xE436EB80)},
    {"MEDIASUBTYPE_MPEG1Payload", MsGuid(0xE436EB81)},
    {"MEDIASUBTYPE_Vorbis", {0xCDDCA2D5, 0x6D75, 0x4F98, {0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6, 0x3B}}},
    {"MEDIASUBTYPE_Vorbis_MKV", {0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}}},
    {"MEDIASUBTYPE_MP3", com::FourCCGUID(0x55)},
    {"MEDIASUBTYPE_AAC", com::FourCCGUID(0xFF)},
    {"MEDIASUBTYPE_AAC_LATM", com::FourCCGUID(0x1FF)},
    {"MEDIASUBTYPE_AAC_PLUS", {0xAAC93364, 0xB684, 0x405C, {0xAA, 0xEB, 0xAE, 0xEE, 0x26, 0x10, 0x69, 0x01}}},
    {"MEDIASUBTYPE_AVI_AC3", com::FourCCGUID(0x2000)},
    {"MEDIASUBTYPE_DOLBY_AC3", Mpeg2Guid(0xE06D802C)},
    {"MEDIASUBTYPE_DTS", Mpeg2Guid(0xE06D8033)},
    {"MEDIASUBTYPE_MPEG1Audio", MsGuid(0xE436EB87)},
    {"MEDIASUBTYPE_MPEG2_AUDIO", Mpeg2Guid(0xE06D802B)},
    {"MEDIASUBTYPE_DVD_LPCM_AUDIO", Mpeg2Guid(0xE06D8032)},
    {"FOURCC_divx", MtgFourCC("divx")},
    {"FOURCC_DIVX", MtgFourCC("DIVX")},
    {"FOURCC_dvx1", MtgFourCC("dvx1")},
    {"FOURCC_DVX1", MtgFourCC("DVX1")},
    {"FOURCC_dx50", MtgFourCC("dx50")},
    {"FOURCC_DX50", MtgFourCC("DX50")},
    {"FOURCC_div3", MtgFourCC("div3")},
    {"FOURCC_DIV3", MtgFourCC("DIV3")},
    {"FOURCC_div4", MtgFourCC("div4")},
    {"FOURCC_DIV4", MtgFourCC("DIV4")},
    {"FOURCC_div5", MtgFourCC("div5")},
    {"FOURCC_DIV5", MtgFourCC("DIV5")},
    {"FOURCC_div6", MtgFourCC("div6")},
    {"FOURCC_DIV6", MtgFourCC("DIV6")},
    {"FOURCC_xvid", MtgFourCC("xvid")},
    {"FOURCC_XVID", MtgFourCC("XVID")},
    {"FOURCC_mp43", MtgFourCC("mp43")},
    {"FOURCC_H264", MtgFourCC("H264")},
    {"FOURCC_VSSH", MtgFourCC("VSSH")},
    {"FOURCC_AVC1", {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x86, 0x7E, 0xC0, 0x9B}}},
    {"FOURCC_AVC2", com::FourCCGUID(0x41435641)},
    {"MEDIASUBTYPE_DVD_SUBPICTURE", Mpeg2Guid(0xE06D802D)},
    {"MEDIASUBTYPE_MPEG2_VIDEO", Mpeg2Guid(0xE06D8026)},
    {"MEDIASUBTYPE_AnalogVideo_NTSC_M", AnalogGuid(0x0482DDE2)},
    {"MEDIASUBTYPE_AnalogVideo_PAL_B", AnalogGuid(0x0482DDE5)},
    {"MEDIASUBTYPE_AnalogVideo_PAL_D", AnalogGuid(0x0482DDE6)},
    {"MEDIASUBTYPE_AnalogVideo_PAL_G", AnalogGuid(0x0482DDE7)},
    {"MEDIASUBTYPE_AnalogVideo_PAL_H", AnalogGuid(0x0482DDE8)},
    {"MEDIASUBTYPE_AnalogVideo_PAL_I", AnalogGuid(0x0482DDE9)},
    {"MEDIASUBTYPE_AnalogVideo_PAL_M", AnalogGuid(0x0482DDEA)},
    {"MEDIASUBTYPE_AnalogVideo_PAL_N", AnalogGuid(0x0482DDEB)},
    {"MEDIASUBTYPE_AnalogVideo_SECAM_B", AnalogGuid(0x0482DDF0)},
    {"MEDIASUBTYPE_AnalogVideo_SECAM_D", AnalogGuid(0x0482DDF1)},
    {"MEDIASUBTYPE_AnalogVideo_SECAM_G", AnalogGuid(0x0482DDF2)},
    {"MEDIASUBTYPE_AnalogVideo_SECAM_H", AnalogGuid(0x0482DDF3)},
    {"MEDIASUBTYPE_AnalogVideo_SECAM_K", AnalogGuid(0x0482DDF4)},
    {"MEDIASUBTYPE_AnalogVideo_SECAM_K1", AnalogGuid(0x0482DDF5)},
    {"MEDIASUBTYPE_AnalogVideo_SECAM_L", AnalogGuid(0x0482DDF6)},
};

// The ids in the second column are not registered classes and cannot be created as a test, hence
// the separate probe column. The first two rows have no probe; the third is offered only if its
// probe class can be created.
const std::vector<TVideoRendererChoice> VideoRendererChoices = {
    {"Video Mixing Renderer 9", kVMR9RendererID, com::GUID_NULL},
    {"DirectX Video Renderer", kOwnRendererID, com::GUID_NULL},
    {"Enhanced Video Renderer", kEVRRendererID, CLSID_EnhancedVideoRenderer},
};

std::string GuidToTypeName(const std::vector<TNamedGuid>& table, const GUID& guid) {
  // Rows are compared in order, so if a GUID were entered twice the later name would never be
  // shown.
  for (const TNamedGuid& row : table)
    if (row.Guid == guid) return row.Name;
  return com::GUIDToString(guid);
}

GUID TypeNameToGuid(const std::vector<TNamedGuid>& table, std::string_view text) {
  GUID g{};
  // Only text starting with a brace is tried as a GUID. If it does not parse, the search by name
  // still runs, and g is not returned.
  if (!text.empty() && text.front() == '{' && com::StringToGUID(text, g)) return g;
  for (const TNamedGuid& row : table)
    if (row.Name == text) return row.Guid;
  return com::GUID_NULL;
}

// E_FAIL means that the filter mapper could not be created. A search that fails or finds nothing
// gives S_OK with an empty list.
HRESULT GetGroupFilters(const TMediaTypeGroup& group, TFilterItemList& out) {
  out.Clear();
  auto mapper = com::CreateInstance<dshow::IFilterMapper2>(dshow::CLSID_FilterMapper2, dshow::IID_IFilterMapper2);
  if (!mapper) return com::E_FAIL;
  std::vector<GUID> inTypes;
  for (const TSimpleGroup& t : group.Types)
    for (const GUID& sub : t.SubTypes) {
      // The mapper expects a flat array of major type and subtype pairs, so the major type is
      // repeated for each subtype. Two types with two and one subtypes give six GUIDs, passed as 6
      // / 2 = 3 pairs. A major type without subtypes adds no pair.
      inTypes.push_back(t.MajorType);
      inTypes.push_back(sub);
    }
  // One output pair: the major type of the group's last entry, with GUID_NULL as wildcard subtype.
  // An empty group leaves both halves as wildcards.
  const GUID outTypes[2] = {group.Types.empty() ? com::GUID_NULL : group.Types.back().MajorType, com::GUID_NULL};
  com::ComPtr<com::IEnumMoniker> e;
  // MERIT_DO_NOT_USE as the floor also lets in filters that automatic graph building passes over,
  // so the user can pick them. Input and output pins are both required, which keeps out pure
  // renderers.
  if (com::FAILED(mapper->EnumMatchingFilters(e.Put(), 0, true, dshow::MERIT_DO_NOT_USE, true,
                                              uint32_t(inTypes.size() / 2), inTypes.data(), nullptr, nullptr, false,
                                              true, 1, outTypes, nullptr, nullptr)) ||
      !e)
    return com::S_OK;
  com::ComPtr<com::IMoniker> m;
  while (e->Next(1, m.Put(), nullptr) == com::S_OK) {
    TFilterItem item;
    // Entries without a readable class stay in this list, with GUID_NULL.
    if (ReadMonikerItem(m.Get(), item)) out.Add(item);
  }
  return com::S_OK;
}

HRESULT GetAudioRenderers(TFilterItemList& out) {
  out.Clear();
  // Devices without a readable class are kept and can be recognised by name only.
  return ListCategory(dshow::CLSID_AudioRendererCategory, out, false);
}

HRESULT GetVideoRenderers(TFilterItemList& out) {
  out.Clear();
  try {
    for (const TVideoRendererChoice& c : VideoRendererChoices) {
      bool offered = c.ProbeCLSID == com::GUID_NULL;
      // The probe object exists only for this expression; it is released as soon as the test is
      // done.
      if (!offered) offered = bool(com::CreateInstance<com::IUnknown>(c.ProbeCLSID, com::IID_IUnknown));
      // The item carries the program's own id, not the probe class, because the id is what gets
      // stored as the preference.
      if (offered) out.Add({c.Name, c.ID});
    }
  } catch (const std::exception&) {
    // Choices added before the exception remain in out, so the list is meaningful only with S_OK.
    return com::E_FAIL;
  }
  return com::S_OK;
}

HRESULT GetLegacyFilters(TFilterItemList& out) {
  out.Clear();
  try {
    // Entries without a class are left out here, unlike in the audio renderer list.
    return ListCategory(dshow::CLSID_LegacyAmFilterCategory, out, true);
  } catch (const std::exception&) {
    return com::E_FAIL;
  }
}

}  // namespace playback::graph
