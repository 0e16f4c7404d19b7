// RenderSourceFile and FindSplitter: the graph's source lookup, the splitter
// search with refusing and blacklisted candidates, sources that already
// deliver streams, and the lines they log.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/dshow/AsyncReader.h"
#include "platform/dshow/StreamSubtype.h"
#include "platform/media/FFmpegSplitter.h"
#include "platform/media/MediaFilters.h"
#include "playback/graph/UVxGBSourceFiles.h"
#include "playback/graph/tests/GraphTestSupport.h"
#include "testing/TempDir.h"

namespace playback::graph::testing {
namespace {

const GUID kRefuser = TestClass(300);
const GUID kBlacklisted = TestClass(301);

std::string SfMediaFile(const std::string& name) { return std::string(MEDIA_FILES) + "/" + name; }

class SourceFilesTest : public GraphBuilderFixture {
protected:
  // The real media filters are registered on top of the scripted fixture, so the searches below
  // run against the real splitter and real files.
  void SetUp() override {
    GraphBuilderFixture::SetUp();
    media::RegisterMediaFilters();
  }
  // A splitter candidate for wave byte streams above the real one.
  void AddStreamCandidate(const GUID& clsid, const std::string& name, bool refuses) {
    // The pin declares the wave stream type either way, so the search offers the filter as a
    // candidate. The last value decides whether the pin then turns the connection down.
    TPinScript in{u"Input", {MediaType(dshow::MEDIATYPE_Stream, dshow::MEDIASUBTYPE_WAVE)}, false, refuses};
    reg.Add({clsid, name, {in}, {Out({kYuy2})}, dshow::MERIT_PREFERRED + 1});
  }
  // Opens into the shared splitter member and logs through the fixture, so a test can check the
  // result, the splitter, the graph and the lines after one call.
  HRESULT Open(const std::string& name) {
    return RenderSourceFile(G(), rtl::Utf8ToUtf16(name), splitter, log);
  }
  ComPtr<dshow::IBaseFilter> splitter;
};

TEST_F(SourceFilesTest, MissingFileIsRefusedBeforeTheGraph) {
  const std::string name = "/no/such/clip.avi";
  EXPECT_EQ(com::E_FAIL, Open(name));
  EXPECT_FALSE(splitter);
  // The whole log is compared, so this one line also proves that the source lookup was never
  // tried.
  EXPECT_EQ(lines, std::vector<std::string>{"      Error - URL Does not exist : " + name + " - Exiting !!!"});
  EXPECT_TRUE(GraphFilterNames(G()).empty());
  // A null graph gives the same failure code.
  EXPECT_EQ(com::E_FAIL, RenderSourceFile(nullptr, u"x", splitter, log));
}

TEST_F(SourceFilesTest, AddressGoesToTheGraphsSourceLookup) {
  // No such file, but "://" makes it an address: the graph's lookup is asked and fails.
  EXPECT_TRUE(com::FAILED(Open("nosuch://host/clip.avi")));
  EXPECT_FALSE(splitter);
  EXPECT_EQ(lines, std::vector<std::string>{"    Trying source filter from registry : FAILED"});
  EXPECT_TRUE(GraphFilterNames(G()).empty());
}

TEST_F(SourceFilesTest, FileReaderGetsTheMediaSplitter) {
  const std::string name = SfMediaFile("mpeg4_mp3.avi");
  // A failed open has to stop the test here, since the splitter is dereferenced below.
  ASSERT_EQ(com::S_OK, Open(name));
  ASSERT_TRUE(splitter);
  GUID clsid{};
  splitter->GetClassID(&clsid);
  EXPECT_EQ(media::CLSID_FFmpegSplitter, clsid);
  EXPECT_TRUE(Logged("    Trying source filter from registry : SUCCEEDED"));
  EXPECT_TRUE(Logged("      Trying automatically for a proper splitter"));
  EXPECT_TRUE(Logged("      Enumerating Available Splitters : "));
  // Only the start of the line is matched; the count of one shows that the reader's stream type
  // was listed once.
  EXPECT_EQ(1u, LinesStarting("      Type 1 : " + com::GUIDToString(dshow::MEDIATYPE_Stream)).size());
  EXPECT_TRUE(Logged("         Media File Splitter"));
  EXPECT_TRUE(Logged("      Splitter Succeeded : Media File Splitter"));
  EXPECT_EQ(lines.back(), "      Splitter located successfully");
  // The source filter carries the full file path as its name in the graph.
  EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{name, "Media File Splitter"}));
  // The splitter's outputs carry the streams.
  int32_t n = 0;
  TPinList outs;
  GetFilterPins(splitter.Get(), pkOutput, n, outs);
  EXPECT_EQ(2, n);
}

TEST_F(SourceFilesTest, RefusingAndBlacklistedCandidatesLeaveNothingBehind) {
  // Both candidates have the same merit, above the real splitter, so both come up before it. The
  // refuser must never win, and the listed one wins unless the blacklist settings stop it.
  AddStreamCandidate(kRefuser, "Refusing Splitter", true);
  AddStreamCandidate(kBlacklisted, "Listed Splitter", false);
  BlackList.Filters.Add({"Listed Splitter", kBlacklisted});

  // answers are the replies queued for the message box, and winner is the splitter that must end
  // up in the graph.
  struct Case {
    const char* what;
    bool ignore, confirm;
    std::vector<int> answers;
    const char* winner;
  };
  const Case cases[] = {
      {"ignored: skipped without asking", true, false, {}, "Media File Splitter"},
      {"confirmation refused", false, true, {vcl::IDCANCEL}, "Media File Splitter"},
      {"confirmation given", false, true, {vcl::IDOK}, "Listed Splitter"},
      {"listed but neither ignored nor confirmed", false, false, {}, "Listed Splitter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the graph and the log are renewed here. The two candidates and the blacklist entry are
    // meant to last through all the cases.
    graph = com::Make<dshow::TFilterGraph>();
    lines.clear();
    BlackList.Ignore = c.ignore;
    BlackList.ShowConfirmation = c.confirm;
    dialogs->MessageBoxAnswers.assign(c.answers.begin(), c.answers.end());
    const std::string name = SfMediaFile("tone.wav");
    ASSERT_EQ(com::S_OK, Open(name));
    EXPECT_TRUE(Logged(std::string("      Splitter Succeeded : ") + c.winner));
    EXPECT_FALSE(Logged("      Splitter Succeeded : Refusing Splitter"));
    // The refuser was listed as a candidate, and the graph check below shows that it was taken out
    // again after refusing.
    EXPECT_TRUE(Logged("         Refusing Splitter"));
    EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{name, c.winner}));
    // An answer still queued would mean that the confirmation was never asked for.
    EXPECT_TRUE(dialogs->MessageBoxAnswers.empty());
  }
}

TEST_F(SourceFilesTest, FileNoSplitterTakesKeepsOnlyTheSource) {
  ::testing_support::TempDir dir;
  const std::string name = dir.file("noise.bin");
  {
    // The inner block closes the file, so all bytes are written out before Open reads it.
    std::ofstream f(name, std::ios::binary);
    // A fixed pattern instead of random data keeps the test repeatable. The values start 11, 48,
    // 85, 122, 31 and repeat every 128 bytes.
    for (int i = 0; i < 4096; ++i) f.put(char((i * 37 + 11) & 0x7F));
  }
  EXPECT_EQ(com::E_FAIL, Open(name));
  EXPECT_FALSE(splitter);
  // The text is compared letter for letter. 0x80004005 is E_FAIL, the code Open returned.
  EXPECT_EQ(lines.back(), "      No propert splitter could be found : 0x80004005");
  // The source stays in the graph after the failed search; only the splitter is absent.
  EXPECT_EQ(GraphFilterNames(G()), std::vector<std::string>{name});
}

// The outputs offer video and audio types instead of a byte stream, so there is nothing to split
// and FindSplitter returns the source itself.
TEST_F(SourceFilesTest, SourceThatDeliversStreamsIsItsOwnSplitter) {
  auto source = AddScript("Parsed", TestClass(310), {}, {Out({kYuy2}, u"Video"), Out({Pcm(2)}, u"Audio")});
  EXPECT_EQ(com::S_OK, FindSplitter(G(), source.Get(), splitter, log));
  EXPECT_EQ(source.Get(), splitter.Get());
  EXPECT_TRUE(lines.empty());  // no search
}

TEST_F(SourceFilesTest, SourceWithoutAFreePinGivesCodeElevenAndNoSplitter) {
  const GUID sinkClass = TestClass(311);
  auto source = AddScript("Busy", TestClass(312), {}, {Out({kYuy2})});
  auto sink = AddScript("Sink", sinkClass, {In({dshow::MEDIASUBTYPE_YUY2})}, {});
  // Takes the source's only output, so the search has no pin to start from.
  ASSERT_EQ(com::S_OK, ConnectPins(G(), PinNamed(source.Get(), u"Out").Get(), PinNamed(sink.Get(), u"In").Get()));
  EXPECT_EQ(kNoFreeSourcePin, FindSplitter(G(), source.Get(), splitter, log));
  // The code counts as a success although no splitter is set, so a caller that tests SUCCEEDED
  // alone cannot tell this case apart and has to check the splitter or the code.
  EXPECT_TRUE(com::SUCCEEDED(kNoFreeSourcePin));
  EXPECT_FALSE(splitter);
  EXPECT_EQ(com::E_FAIL, FindSplitter(G(), nullptr, splitter, log));
}

TEST_F(SourceFilesTest, CreateFilterGraphAndPinTags) {
  ComPtr<dshow::IGraphBuilder> made;
  ASSERT_EQ(com::S_OK, CreateFilterGraph(made));
  EXPECT_TRUE(made);
  auto source = AddScript("Tagged", TestClass(313), {}, {Out({kYuy2})});
  TPinTagList tags;
  AddPinTag(tags, PinNamed(source.Get(), u"Out").Get(), u"Video 1");
  // A null pin is accepted and still takes a place in the list, hence the count of two.
  AddPinTag(tags, nullptr, u"none");
  ASSERT_EQ(2, tags.Count);
  EXPECT_EQ(u"Video 1", tags.Items[0].Name);
  // AddPinTag stores the pin and the name but leaves the media types empty.
  EXPECT_TRUE(tags.Items[0].MediaTypes.empty());
  EXPECT_TRUE(tags.Items[0].Pin);
  ClearPinTags(tags);
  EXPECT_EQ(0, tags.Count);
}

}  // namespace
}  // namespace playback::graph::testing
