/*
 * Checks that a container format is recognised from the first bytes of a stream, first on byte
 * arrays and then through a file source in a filter graph. The table covers whole, truncated and
 * foreign headers; whatever isn't recognised must give GUID_NULL. The graph test writes real files
 * and reads the subtype back from the media type that the source's output pin offers.
 */
#include "platform/dshow/StreamSubtype.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/AsyncReader.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/rtl/CodePage.h"
#include "testing/TempDir.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct TSniffCase {
  const char* what;
  std::vector<uint8_t> head;
  dshow::GUID subtype;
};

TEST(StreamSubtype, FirstBytesTellTheContainer) {
  // The text rows pass an explicit length because the literals contain zero bytes, at which a
  // plain conversion would stop. The three pack rows share the start code 00 00 01 BA; the byte
  // after it tells them apart: 0x21 is MPEG-1, 0x44 is MPEG-2 and 0x00 is neither.
  const TSniffCase cases[] = {
      {"avi", Text(std::string("RIFF\x10\0\0\0AVI LIST", 16)), dshow::MEDIASUBTYPE_Avi},
      {"wave", Text(std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), dshow::MEDIASUBTYPE_WAVE},
      {"riff of another kind", Text(std::string("RIFF\x24\0\0\0RMIDdata", 16)), com::GUID_NULL},
      {"mpeg-1 pack", Bytes({0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80}), dshow::MEDIASUBTYPE_MPEG1System},
      {"mpeg-2 pack", Bytes({0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1}), dshow::MEDIASUBTYPE_MPEG2_PROGRAM},
      {"pack of neither", Bytes({0, 0, 1, 0xBA, 0x00, 0, 4, 0}), com::GUID_NULL},
      {"asf", Bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}),
       dshow::MEDIASUBTYPE_Asf},
      {"asf cut short", Bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11}), com::GUID_NULL},
      {"transport stream", Bytes({0x47, 0x40, 0x00, 0x10, 0x00}), com::GUID_NULL},
      {"riff cut short", Text(std::string("RIFF\x10\0", 6)), com::GUID_NULL},
      {"empty", {}, com::GUID_NULL},
  };
  for (const auto& c : cases) EXPECT_EQ(c.subtype, dshow::SniffStreamSubtype(c.head)) << c.what;
}

TEST(StreamSubtype, FileSourceOffersTheSniffedSubtypeUnderItsName) {
  // Registration comes before CreateInstance, which finds the filter graph by its class id.
  dshow::RegisterClasses();
  testing_support::TempDir dir;
  auto head = Text(std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
  // Pads the header with zeros to 64 bytes.
  head.resize(64);
  dir.write("tone.bin", head);
  dir.write("empty.bin", std::vector<uint8_t>{});
  auto graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
  const struct {
    const char* file;
    dshow::GUID subtype;
  } files[] = {{"tone.bin", dshow::MEDIASUBTYPE_WAVE}, {"empty.bin", com::GUID_NULL}};
  for (const auto& f : files) {
    const std::u16string name = rtl::Utf8ToUtf16(dir.file(f.file));
    com::ComPtr<dshow::IBaseFilter> source;
    ASSERT_EQ(com::S_OK, graph->AddSourceFilter(name.c_str(), name.c_str(), source.Put()));
    auto pin = dshow::PinsOf(source.Get(), dshow::PINDIR_OUTPUT).at(0);
    com::ComPtr<dshow::IEnumMediaTypes> types;
    ASSERT_EQ(com::S_OK, pin->EnumMediaTypes(types.Put()));
    dshow::AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(com::S_OK, types->Next(1, &mt, nullptr));
    // The major type is Stream even for the empty file; only the subtype shows that nothing was
    // recognised.
    EXPECT_EQ(dshow::MEDIATYPE_Stream, mt->majortype) << f.file;
    EXPECT_EQ(f.subtype, mt->subtype) << f.file;
    // Next hands over an allocated media type, which the caller must free.
    dshow::DeleteMediaType(mt);
  }
}

}  // namespace
