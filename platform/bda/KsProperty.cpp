/*
 * Builds and parses the raw bytes of kernel-streaming requests and forwards control codes to the
 * device behind a handle. Builder and reader use the same field order, so a request made by one
 * can be read by the other.
 */
#include "platform/bda/KsProperty.h"

#include "platform/bda/CiAccess.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"

namespace bda {

const com::IID IID_IKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
const com::IID IID_IKsControl = {0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const com::IID IID_IKsObject = {0x423C13A2, 0x2070, 0x11D0, {0x9E, 0xF7, 0x00, 0xAA, 0x00, 0xA2, 0x16, 0xA1}};
const com::IID IID_IKsPin = {0xB61178D1, 0xA2D9, 0x11CF, {0x9E, 0x53, 0x00, 0xAA, 0x00, 0xA2, 0x16, 0xA1}};

const com::GUID KSPROPSETID_CtrlCiAccess = {0xC6EFE5EB, 0x855A, 0x4F1B, {0xB7, 0xAA, 0x87, 0xB5, 0xE1, 0xDC, 0x41, 0x13}};
const com::GUID KSPROPSETID_BdaCiAccess = {0xFAA8F3E5, 0x31D4, 0x4E41, {0x88, 0xEF, 0xD9, 0xEB, 0x71, 0x6F, 0x6E, 0xC9}};

std::vector<uint8_t> KsRequestBytes(const GUID& set, uint32_t id, uint32_t flags, uint32_t node) {
  const bool withNode = node != 0xFFFFFFFF;
  rtl::ByteWriter w;
  com::WriteGUID(w, set);
  w.u32le(id);
  // The topology flag announces the longer form; without it ReadKsRequest would stop after 24
  // bytes and miss the node.
  w.u32le(withNode ? flags | KSPROPERTY_TYPE_TOPOLOGY : flags);
  if (withNode) {
    w.u32le(node);
    w.u32le(0);
  }
  return w.take();
}

bool ReadKsRequest(const void* request, uint32_t length, KsRequestFields& out) {
  // A null request counts as zero bytes and so fails. The fields of out are overwritten even then;
  // use them only after true.
  rtl::ByteReader r(static_cast<const uint8_t*>(request), request ? length : 0);
  out.set = com::ReadGUID(r);
  out.id = r.u32le();
  out.flags = r.u32le();
  out.node = 0xFFFFFFFF;
  if (out.flags & KSPROPERTY_TYPE_TOPOLOGY) out.node = r.u32le();
  return r.ok();
}

HRESULT KsSynchronousDeviceControl(HANDLE handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                                   uint32_t outLength, uint32_t* returned) {
  // Cleared before the handle check, so a null handle also reports zero bytes.
  if (returned) *returned = 0;
  if (!handle) return com::E_HANDLE;
  // Handles are only ever made by HandleOf.
  return static_cast<IKsDeviceIo*>(handle)->DeviceIoControl(code, in, inLength, out, outLength, returned);
}

}  // namespace bda
