// Media files played from addresses on a local HTTP server: with byte
// ranges and without them, they play as the local files do.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/dshow/StreamSubtype.h"
#include "platform/media/UrlSource.h"
#include "platform/media/tests/FileTestSupport.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"

namespace {

using media::testing::FileMd5;
using media::testing::MediaFile;
using media::testing::SampleMd5s;
using media::testing::TFileGraph;
using testing_support::HttpTestReply;
using testing_support::HttpTestRequest;

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Serves the same two files under two prefixes, one that answers range requests and one that sends
// the whole body, so that a test can switch the server's behaviour by the address alone.
class UrlSource : public ::testing::Test {
protected:
  UrlSource() {
    for (const char* f : {"h264_aac.mp4", "mpeg4_mp3.avi"}) {
      const std::string path = MediaFile(f);
      // The path is captured by value because the handler runs long after this loop iteration has
      // ended. The AVI file goes out as video/mp4 too, so a reader that trusted the content type
      // would get its format wrong.
      server_.Route(std::string("/ranges/") + f,
                    [path](const HttpTestRequest& r) { return HttpTestReply::File(path, r, "video/mp4"); });
      // A server that knows nothing of ranges: the whole body every time.
      server_.Route(std::string("/plain/") + f, [path](const HttpTestRequest&) {
        return HttpTestReply::Ok(Slurp(path), "video/mp4");
      });
    }
  }
  std::u16string Url(const std::string& target) { return rtl::Utf8ToUtf16(server_.Url(target)); }

  testing_support::HttpTestServer server_;
};

TEST_F(UrlSource, PlaysLikeTheLocalFileWithAndWithoutRanges) {
  for (const char* prefix : {"/ranges/", "/plain/"}) {
    for (const char* file : {"h264_aac.mp4", "mpeg4_mp3.avi"}) {
      SCOPED_TRACE(std::string(prefix) + file);
      TFileGraph graph(Url(std::string(prefix) + file));
      ASSERT_EQ(com::S_OK, graph.Opened());
      ASSERT_EQ(com::S_OK, graph.FindSplitter());
      auto* video = graph.Record(dshow::MEDIATYPE_Video);
      auto* audio = graph.Record(dshow::MEDIATYPE_Audio);
      EXPECT_EQ(dshow::EC_COMPLETE, graph.RunToEnd());
      // These are the checksum lists that the local files are compared with, so a lost or repeated
      // byte in the transfer shows up as a different picture or sound block.
      EXPECT_EQ(FileMd5(std::string(file) + ".video.md5"), SampleMd5s(video->Samples()));
      EXPECT_EQ(FileMd5(std::string(file) + ".audio.md5"), SampleMd5s(audio->Samples()));
    }
  }
}

TEST_F(UrlSource, StreamReadsByRangesWhereTheServerHasThem) {
  // Larger than the window, so a read at the start after one at the end is behind it.
  std::string bytes(6 * 1024 * 1024 + 123, '\0');
  // The value changes with the position, so a read from a wrong offset does not match by chance,
  // as it would in a buffer of equal bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
  testing_support::TempDir dir;
  dir.write("big.bin", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const std::string path = dir.file("big.bin");
  server_.Route("/ranges/big.bin", [path](const HttpTestRequest& r) { return HttpTestReply::File(path, r); });
  // Captured by reference to spare a copy of 6 MB; bytes has to stay alive and unchanged while
  // requests are being answered.
  server_.Route("/plain/big.bin", [&bytes](const HttpTestRequest&) { return HttpTestReply::Ok(bytes); });
  for (const bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "ranges" : "plain");
    media::THttpAsyncStream s;
    ASSERT_TRUE(s.Open(server_.Url(ranges ? "/ranges/big.bin" : "/plain/big.bin")));
    EXPECT_EQ(ranges, s.Ranges());
    int64_t available = 0;
    EXPECT_EQ(int64_t(bytes.size()), s.Size(&available));
    // The end, then the start again, then the middle.
    for (const int64_t at : {int64_t(bytes.size()) - 100, int64_t(0), int64_t(bytes.size()) / 2}) {
      std::vector<uint8_t> got(4000);
      const int32_t n = s.ReadAt(at, int32_t(got.size()), got.data());
      // The read 100 bytes before the end can only return 100 of the 4000 bytes asked for; the
      // other two are full. A short count is the right answer at the end of the file, not an
      // error.
      const int64_t want = std::min<int64_t>(4000, int64_t(bytes.size()) - at);
      ASSERT_EQ(want, n) << at;
      EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + at, size_t(n))) << at;
    }
    std::vector<uint8_t> past(10);
    // Reading at exactly the size is a plain end of file: 0 bytes, and no further request in the
    // count below.
    EXPECT_EQ(0, s.ReadAt(int64_t(bytes.size()), 10, past.data()));
    // With ranges each jump is a request; without, only going back starts the body over.
    EXPECT_EQ(ranges ? 4 : 2, s.Requests());
  }
}

TEST_F(UrlSource, OffersTheSniffedSubtypeAndRefusesWhatItCannotFetch) {
  media::RegisterMediaFilters();
  auto graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
  const std::u16string url = Url("/ranges/mpeg4_mp3.avi");
  com::ComPtr<dshow::IBaseFilter> source;
  ASSERT_EQ(com::S_OK, graph->AddSourceFilter(url.c_str(), nullptr, source.Put()));
  dshow::CLSID clsid{};
  source->GetClassID(&clsid);
  // No filter was named in the call, so the graph itself has to choose the URL reader from the
  // address.
  EXPECT_EQ(media::CLSID_URLReader, clsid);
  TFileGraph avi(url);
  ASSERT_EQ(com::S_OK, avi.Opened());
  auto pin = dshow::PinsOf(avi.Source(), dshow::PINDIR_OUTPUT).at(0);
  com::ComPtr<dshow::IEnumMediaTypes> types;
  pin->EnumMediaTypes(types.Put());
  dshow::AM_MEDIA_TYPE* first = nullptr;
  ASSERT_EQ(com::S_OK, types->Next(1, &first, nullptr));
  // The first type offered is the one that matters to a graph builder. It must say AVI although
  // the server labels the body video/mp4.
  EXPECT_EQ(dshow::MEDIASUBTYPE_Avi, first->subtype);
  // Next hands over an allocated type, which the caller has to free.
  dshow::DeleteMediaType(first);

  // One address the server has no route for and one with a scheme other than HTTP: both must fail
  // already when the source is added, and leave the out pointer null.
  for (const std::u16string& bad : {Url("/missing.avi"), std::u16string(u"ftp://127.0.0.1/clip.avi")}) {
    com::ComPtr<dshow::IBaseFilter> none;
    EXPECT_TRUE(com::FAILED(graph->AddSourceFilter(bad.c_str(), nullptr, none.Put())));
    EXPECT_FALSE(none);
  }
}

}  // namespace
