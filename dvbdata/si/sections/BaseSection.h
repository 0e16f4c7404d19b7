#pragma once
// Section objects: a copy of one complete section, its common long header and,
// in the subclasses, its own fields, entries and descriptors. Every field is
// read through a reader bounded by the bytes held, so a damaged length never
// reaches past the section.
#include <cstdint>
#include <memory>
#include <vector>

#include "dvbdata/si/descriptors/BaseDescriptor.h"
#include "platform/rtl/ByteReader.h"

namespace dvb {

// An object that owns descriptors (a section, an event, a table entry).
class TBaseObject {
public:
  virtual ~TBaseObject() = default;
  virtual TBaseDescriptor* GetItem(int index) const;  // null out of range
  virtual int Count() const { return int(Items.size()); }

  std::vector<TDescriptorPtr> Items;

  // A descriptor loop of `length` bytes at the reader's position into Items,
  // made in arena when one is given (it must outlive this object).
  void ReadDescriptors(rtl::ByteReader& reader, size_t length, TDescriptorArena* arena = nullptr);
};

class TBaseSection : public TBaseObject {
public:
  static constexpr size_t MaxDataSize = 4352;

  uint16_t Pid = 0;
  uint32_t Crc = 0xFFFFFFFFu;
  bool CurrentNext = false;
  uint8_t LastSectionNumber = 0;
  bool CrcOk = false;
  uint16_t SectionLength = 0;
  uint8_t SectionNumber = 0;
  uint8_t SyntaxIndicator = 0;
  uint8_t TableId = 0;
  uint8_t Version = 0xFF;
  uint16_t TableIdExtension = 0;
  std::vector<uint8_t> Data;  // the section's bytes, at most MaxDataSize
  uint16_t DataSize = 0;
  bool CheckCrc = true;
  bool ItemsParsed = false;
  // Whether the CRC_32 matched, also for classes that do not require it (EIT):
  // a guide parser must not remember a damaged section as known.
  bool CrcValid = false;

  // Copies the section and reads the common header.
  virtual void Parse(const uint8_t* data, size_t size);

  // buffer, when given, is reused for the copy (a section of the same table
  // that is no longer needed hands its own on).
  template <class T>
  static std::unique_ptr<T> CreateFromData(uint16_t pid, const uint8_t* data, size_t size,
                                           std::vector<uint8_t> buffer = {}) {
    auto s = std::make_unique<T>();
    s->Data = std::move(buffer);
    s->Pid = pid;
    s->Parse(data, size);
    return s;
  }

protected:
  // The common header for tables that exist only in long form: a short-form
  // section makes CrcOk false. Returns CrcOk.
  bool ParseLongForm(const uint8_t* data, size_t size);
  // The section's bytes from `from` up to its CRC_32 (as far as present).
  rtl::ByteReader Payload(size_t from) const;
};

}  // namespace dvb
