// RenderStream over graphs of scripted filters: where a pin goes, in which
// order candidates are tried, the blacklist, and the log it writes.
#include <gtest/gtest.h>

#include "platform/media/NullRenderer.h"
#include "streamengine/source/PushSource.h"
#include "testing/TempDir.h"
#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/tests/GraphTestSupport.h"

namespace playback::graph::testing {
namespace {

const MediaType kNv12(dshow::MEDIATYPE_Video, dshow::MEDIASUBTYPE_NV12);
const MediaType kMpeg2(dshow::MEDIATYPE_Video, dshow::MEDIASUBTYPE_MPEG2_VIDEO);
// Registered in SetUp without a merit, so the mapper doesn't list it and only the video renderer
// preference leads to it.
const GUID kVideoSink = TestClass(100);
const GUID kPreferredDecoder = TestClass(101);


class RenderStreamTest : public GraphBuilderFixture {
protected:
  // The base must run first: it clears PreferredVideoRenderer, which is set below.
  void SetUp() override {
    GraphBuilderFixture::SetUp();
    // The video renderer the tests prefer, and A2's renderer on a capture device for DirectSound.
    reg.Add({kVideoSink, "Sink", {In({dshow::MEDIASUBTYPE_YUY2})}, {}});
    // This name, not the registered "Sink", is the one the renderer gets in the graph, and the
    // expected lists use it.
    PreferredVideoRenderer = {"Test Video Renderer", kVideoSink};
    // Each renderer made here gets its own capture device, so the audio tests need no sound
    // hardware.
    reg.AddClass(media::CLSID_DSoundRender, [](com::IUnknown*, const com::IID& iid, void** out) {
      return com::Make<media::TAudioRenderer>(media::CLSID_DSoundRender, std::make_shared<media::TCaptureAudioDevice>())
          ->QueryInterface(iid, out);
    });
  }
  // Gives back the only output pin of a new source. The graph keeps the filter after the local
  // pointer goes.
  ComPtr<dshow::IPin> Source(std::vector<MediaType> types) {
    auto src = AddScript("Source", TestClass(200), {}, {Out(std::move(types))});
    return PinNamed(src.Get(), u"Out");
  }
};

// One row of the search table: what the pin offers, which decoders exist, and what the call must
// return, log and leave in the graph.
struct TOrderCase {
  const char* name;
  std::vector<MediaType> pinTypes;
  std::vector<TScriptClass> decoders;
  // Run after SetUp, which would otherwise wipe the blacklist it fills; may be null.
  std::function<void()> settings;
  // Also the exact number of message boxes expected, so an empty list means the user must not be
  // asked.
  std::vector<int> answers;  // message box answers
  HRESULT result;
  // Compared as a whole, so an empty list means that no new filter may be tried.
  std::vector<std::string> trying;  // "Trying New Filter" lines in order
  std::vector<std::string> expectLines;
  // Must be in sorted order, as GraphFilterNames returns it.
  std::vector<std::string> inGraph;
};

// The output offers YUY2, which the preferred video renderer takes, so a decoder that accepts its
// input also completes the chain.
TScriptClass Decoder(uint32_t n, const std::string& name, GUID sub, bool refuses = false, bool throws = false,
                     uint32_t merit = dshow::MERIT_NORMAL) {
  TScriptClass c{TestClass(n), name, {In({sub}, throws)}, {Out({kYuy2})}, merit};
  c.Inputs[0].Refuses = refuses;  // still listed for sub
  return c;
}

TEST_F(RenderStreamTest, DecoderSearchTable) {
  const GUID t1 = TestSub(1), t3 = TestSub(3), t0 = TestSub(0);
  // In the first row the pin offers t3, t0 and t1, which have 3, 0 and 1 candidates. Single is
  // tried first, for t1, and refuses; then the t3 group follows, where One A refuses and One B
  // connects, so One C is never tried. The log still numbers the types in the pin's order, which
  // makes t3 Type 1 although it is tried last. In the second row the higher merit puts Thrower
  // ahead of Good.
  std::vector<TOrderCase> cases = {
      {"fewest candidates first: 0 skipped, then 1, then 3",
       {MediaType(dshow::MEDIATYPE_Video, t3), MediaType(dshow::MEDIATYPE_Video, t0), MediaType(dshow::MEDIATYPE_Video, t1)},
       {Decoder(1, "One A", t3, true), Decoder(2, "One B", t3), Decoder(3, "One C", t3), Decoder(4, "Single", t1, true)},
       nullptr,
       {},
       com::S_OK,
       {"      Trying New Filter : FilterName=Single", "      Trying New Filter : FilterName=One A",
        "      Trying New Filter : FilterName=One B"},
       {"      Type 1 : " + com::GUIDToString(dshow::MEDIATYPE_Video) + " - " + com::GUIDToString(t3),
        "         One A", "            Not Found", "      Connected To Filter : FilterName=One B; PinName=In",
        "      Enumerating Available Filters : "},
       {"One B", "Sink", "Source", "Test Video Renderer"}},
      {"a throwing filter is removed and the next one tried",
       {MediaType(dshow::MEDIATYPE_Video, t1)},
       {Decoder(5, "Thrower", t1, true, true, dshow::MERIT_PREFERRED), Decoder(6, "Good", t1)},
       nullptr,
       {},
       com::S_OK,
       {"      Trying New Filter : FilterName=Thrower", "      Trying New Filter : FilterName=Good"},
       {},
       {"Good", "Sink", "Source", "Test Video Renderer"}},
      {"a class that cannot be made",
       {MediaType(dshow::MEDIATYPE_Video, t1)},
       {[&] {
          // The mapper lists Ghost but no class object stands behind it, so creation ends in
          // 0x80040154, class not registered. With no other candidate the search fails, and
          // nothing is added to the graph.
          auto c = Decoder(7, "Ghost", t1);
          c.Creatable = false;
          return c;
        }()},
       nullptr,
       {},
       com::E_FAIL,
       {"      Trying New Filter : FilterName=Ghost"},
       {"      Filter Could Not Be Created (Ghost) : 0x80040154"},
       {"Sink", "Source"}},
      {"blacklist with Ignore: never added",
       {MediaType(dshow::MEDIATYPE_Video, t1)},
       {Decoder(8, "Banned", t1)},
       [] {
         // Ignore drops the candidate without a question: no message box and no "Trying" line.
         BlackList.Ignore = true;
         BlackList.Filters.Add({"Banned", TestClass(8)});
       },
       {},
       com::E_FAIL,
       {},
       {},
       {"Sink", "Source"}},
      {"blacklist with confirmation refused",
       {MediaType(dshow::MEDIATYPE_Video, t1)},
       {Decoder(9, "Asked", t1)},
       [] {
         // The entry carries the decoder's class. The question comes before the filter is tried,
         // so after Cancel there is no "Trying" line either.
         BlackList.ShowConfirmation = true;
         BlackList.Filters.Add({"", TestClass(9)});
       },
       {vcl::IDCANCEL},
       com::E_FAIL,
       {},
       {},
       {"Sink", "Source"}},
      {"blacklist with confirmation accepted",
       {MediaType(dshow::MEDIATYPE_Video, t1)},
       {Decoder(10, "Asked", t1)},
       [] {
         // The same set-up as the row above, but OK lets the decoder through to the normal search
         // steps.
         BlackList.ShowConfirmation = true;
         BlackList.Filters.Add({"", TestClass(10)});
       },
       {vcl::IDOK},
       com::S_OK,
       {"      Trying New Filter : FilterName=Asked"},
       {},
       {"Asked", "Sink", "Source", "Test Video Renderer"}},
      {"blacklisted but neither ignored nor confirmed: used",
       {MediaType(dshow::MEDIATYPE_Video, t1)},
       {Decoder(11, "Listed", t1)},
       [] { BlackList.Filters.Add({"", TestClass(11)}); },
       {},
       com::S_OK,
       {"      Trying New Filter : FilterName=Listed"},
       {},
       {"Listed", "Sink", "Source", "Test Video Renderer"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework's own SetUp and TearDown also run around this loop, so both must stand being
    // called twice in a row.
    SetUp();
    // Declared inside the loop so that one row's decoders aren't candidates in the next. It is
    // destroyed after TearDown has released the graph that uses them.
    TScriptRegistry local;
    for (const auto& d : c.decoders) local.Add(d);
    if (c.settings) c.settings();
    for (int a : c.answers) dialogs->MessageBoxAnswers.push_back(a);
    auto pin = Source(c.pinTypes);
    // A free input that takes nothing the pin offers stays alone.
    AddScript("Sink", TestClass(201), {In({TestSub(500)})}, {});
    EXPECT_EQ(RenderStream(G(), pin.Get(), log), c.result);
    // Checks order and completeness, while expectLines below only asks that each line appears
    // somewhere.
    EXPECT_EQ(LinesStarting("      Trying New Filter"), c.trying);
    for (const auto& l : c.expectLines) EXPECT_TRUE(Logged(l)) << l;
    EXPECT_EQ(GraphFilterNames(G()), c.inGraph);
    EXPECT_EQ(dialogs->Requests.size(), c.answers.size());
    // The text can be fixed because both rows that queue an answer name their decoder Asked.
    for (const auto& r : dialogs->Requests)
      EXPECT_EQ(r.Text, "A blacklisted filter is about to be added to graph : \r\nAsked");
    TearDown();
  }
}

TEST_F(RenderStreamTest, StepsTakenBeforeTheSearch) {
  // A decoder already in the graph is used before anything new is made.
  {
    // The block releases the pin before the TearDown that follows it.
    auto pin = Source({kMpeg2});
    AddScript("Player's decoder", TestClass(300), {In({dshow::MEDIASUBTYPE_MPEG2_VIDEO})}, {Out({kYuy2})});
    EXPECT_EQ(RenderStream(G(), pin.Get(), log), com::S_OK);
    // The log opens with an empty line and a header, so the first real step is at index 2.
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "GraphBuilder.RenderStream - FilterName=Source; PinName=Out");
    EXPECT_EQ(lines[2], "      Connected To : FilterName=Player's decoder; PinName=In");
    // Once the decoder is connected its own output is rendered in turn, which brings in the video
    // renderer.
    EXPECT_TRUE(Logged("GraphBuilder.AddVideoRenderer - FilterName=Player's decoder; PinName=Out"));
    EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{"Player's decoder", "Source", "Test Video Renderer"}));
    // The media-type group's preferred filter isn't even considered when a filter in the graph
    // takes the pin.
    EXPECT_TRUE(LinesStarting("         VxGraphBuilder").empty());
  }
  // PCM goes straight to the audio chain; IEEE float is searched like a compressed type.
  for (bool isFloat : {false, true}) {
    SCOPED_TRACE(isFloat);
    // The graph still holds the filters of the previous step, so each pass starts from a fresh
    // one.
    TearDown();
    SetUp();
    auto pin = Source({Pcm(2, isFloat)});
    // Float fails only because no decoder for it is registered here. The "Not Found" line below
    // proves that the search ran.
    EXPECT_EQ(RenderStream(G(), pin.Get(), log), isFloat ? com::E_FAIL : com::S_OK);
    EXPECT_EQ(Logged("GraphBuilder.AddAudioRenderer - FilterName=Source; PinName=Out"), !isFloat);
    EXPECT_EQ(Logged("            Not Found"), isFloat);
    if (!isFloat) {
      EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{"Default DirectSound Device", "Source"}));
    }
  }
  // MPEG-2 video with the built-in groups: the empty preferred item fails, the search follows.
  TearDown();
  SetUp();
  TScriptRegistry local;
  local.Add(Decoder(20, "Registered MPEG-2", dshow::MEDIASUBTYPE_MPEG2_VIDEO));
  auto pin = Source({kMpeg2});
  EXPECT_EQ(RenderStream(G(), pin.Get(), log), com::S_OK);
  // The order matters here: first the group's preferred item, then the list of candidates for each
  // type, then the attempts.
  const std::vector<std::string> expected = {
      "         VxGraphBuilder.CreatePreferredFilter",
      "            Type : {73646976-0000-0010-8000-00AA00389B71} - {E06D8026-DB46-11CF-B4D1-00805F6CBBEA}",
      "            Trying Filter : Name= : Failed",
      "      Enumerating Available Filters : ",
      "      Type 1 : {73646976-0000-0010-8000-00AA00389B71} - {E06D8026-DB46-11CF-B4D1-00805F6CBBEA}",
      "         Registered MPEG-2",
      "      Trying New Filter : FilterName=Registered MPEG-2",
      "      Connected To Filter : FilterName=Registered MPEG-2; PinName=In",
  };
  // Guards the iterators below: the eight expected lines start at index 2, so the log needs at
  // least ten. Later lines, from rendering the decoder's output, aren't compared.
  ASSERT_GE(lines.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 2 + long(expected.size())), expected);
}

TEST_F(RenderStreamTest, PreferredDecoderOfTheGroup) {
  const GUID sub = TestSub(40);
  // No merit, so the mapper doesn't know this class and it can only be reached as the group's
  // preferred filter.
  reg.Add({kPreferredDecoder, "Mine", {In({sub})}, {Out({kYuy2})}});
  TMediaTypeGroup g;
  g.Name = "Test";
  g.Types = {{dshow::MEDIATYPE_Video, {sub}, 1}};
  g.TypeCount = 1;
  g.Preferred = {"Preferred Decoder", kPreferredDecoder};
  MTGSettings.Groups.push_back(g);
  // Count is kept beside the vector and has to be updated with it, as does TypeCount in the group.
  MTGSettings.Count = int32_t(MTGSettings.Groups.size());
  auto pin = Source({MediaType(dshow::MEDIATYPE_Video, sub)});
  EXPECT_EQ(RenderStream(G(), pin.Get(), log), com::S_OK);
  EXPECT_TRUE(Logged("            Trying Filter : Name=Preferred Decoder : Success"));
  EXPECT_TRUE(Logged("      Connected To Preferred Filter : FilterName=Preferred Decoder; PinName=In"));
  // Success with the preferred filter must end the work before the mapper is asked.
  EXPECT_TRUE(LinesStarting("      Enumerating").empty());

  // One whose output nobody renders is removed again and the search runs.
  TearDown();
  SetUp();
  // The decoder now puts out TestSub(41), which neither the YUY2 renderer nor any registered
  // decoder takes. It connects, fails to render and is taken out again, and as the mapper has
  // nothing for its input type either, the call fails with only the source left.
  reg.Add({kPreferredDecoder, "Mine", {In({sub})}, {Out({MediaType(dshow::MEDIATYPE_Video, TestSub(41))})}});
  // SetUp loaded the default groups again, so the test's own group has to be added once more.
  MTGSettings.Groups.push_back(g);
  MTGSettings.Count = int32_t(MTGSettings.Groups.size());
  auto pin2 = Source({MediaType(dshow::MEDIATYPE_Video, sub)});
  EXPECT_EQ(RenderStream(G(), pin2.Get(), log), com::E_FAIL);
  EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{"Source"}));
  EXPECT_FALSE(LinesStarting("      Enumerating").empty());
}

TEST_F(RenderStreamTest, OutputsPartlyRenderedCountAsSuccess) {
  // MPEG-2 reaches the two-output filter because that is already in the graph. Its Video pin
  // offers NV12, which the renderer refuses, and then YUY2, which it takes; nothing accepts what
  // Other offers.
  auto pin = Source({kMpeg2});
  auto dec = AddScript("Two outputs", TestClass(50), {In({dshow::MEDIASUBTYPE_MPEG2_VIDEO})},
                       {Out({kNv12, kYuy2}, u"Video"), Out({MediaType(dshow::MEDIATYPE_Video, TestSub(51))}, u"Other")});
  EXPECT_EQ(RenderStream(G(), pin.Get(), log), com::S_OK);
  EXPECT_TRUE(IsPinConnected(PinNamed(dec.Get(), u"Video").Get()));  // NV12 first, YUY2 decides
  EXPECT_FALSE(IsPinConnected(PinNamed(dec.Get(), u"Other").Get()));
  // The three results: S_FALSE when some outputs are rendered, E_FAIL when none is, S_OK when
  // nothing is left over. Video is still connected from the call above and counts as rendered.
  EXPECT_EQ(RenderFilterOutputs(G(), dec.Get(), log), com::S_FALSE);
  auto none = AddScript("None", TestClass(52), {}, {Out({MediaType(dshow::MEDIATYPE_Video, TestSub(51))})});
  EXPECT_EQ(RenderFilterOutputs(G(), none.Get(), log), com::E_FAIL);
  // Having no outputs is a success, not a failure. This input takes any type, so it is added last;
  // earlier it could have given the loose outputs a place to go.
  auto sink = AddScript("No outputs", TestClass(53), {In({})}, {});
  EXPECT_EQ(RenderFilterOutputs(G(), sink.Get(), log), com::S_OK);
}

TEST_F(RenderStreamTest, GraphOperations) {
  // A splitter with two outputs; a mixer that takes both; a renderer behind the audio decoder.
  auto split = AddScript("Splitter", TestClass(60), {},
                         {Out({MediaType(dshow::MEDIATYPE_Audio, TestSub(61))}, u"Audio"),
                          Out({MediaType(dshow::MEDIATYPE_Audio, TestSub(61))}, u"Audio 2")});
  auto dec = AddScript("Decoder", TestClass(62), {In({TestSub(61)})}, {Out({MediaType(dshow::MEDIATYPE_Audio, TestSub(63))})});
  auto rend = AddScript("Renderer", TestClass(64), {In({TestSub(63)})}, {});
  // Renamed because PinNamed returns the first match. This second input stays free throughout the
  // test.
  TPinScript in2 = In({TestSub(61)});
  in2.Name = u"In2";
  auto mixer = AddScript("Mixer", TestClass(65), {In({TestSub(61)}), in2}, {});
  auto audio = PinNamed(split.Get(), u"Audio");
  // Builds two branches: Audio to the decoder to the renderer, and Audio 2 to the mixer. The later
  // checks depend on these links, hence ASSERT.
  ASSERT_EQ(ConnectPins(G(), audio.Get(), PinNamed(dec.Get(), u"In").Get()), com::S_OK);
  ASSERT_EQ(ConnectPins(G(), PinNamed(dec.Get(), u"Out").Get(), PinNamed(rend.Get(), u"In").Get()), com::S_OK);
  ASSERT_EQ(ConnectPins(G(), PinNamed(split.Get(), u"Audio 2").Get(), PinNamed(mixer.Get(), u"In").Get()), com::S_OK);
  // A refused connection leaves the existing links as they were.
  EXPECT_EQ(ConnectPins(G(), audio.Get(), PinNamed(rend.Get(), u"In").Get()), com::E_FAIL);

  com::ComPtr<dshow::IBaseFilter> found;
  EXPECT_EQ(FindFilterByCLSID(G(), TestClass(62), found), com::S_OK);
  EXPECT_EQ(found.Get(), dec.Get());
  // A failed lookup must also clear the pointer left by the successful one above.
  EXPECT_EQ(FindFilterByCLSID(G(), TestClass(99), found), com::E_FAIL);
  EXPECT_FALSE(found);

  int32_t n = 0;
  TPinList pins;
  EXPECT_EQ(GetFilterPins(mixer.Get(), pkInput, n, pins), com::S_OK);
  EXPECT_EQ(n, 2);
  // A direction without pins gives S_OK and a count of zero, not an error.
  EXPECT_EQ(GetFilterPins(mixer.Get(), pkOutput, n, pins), com::S_OK);
  EXPECT_EQ(n, 0);

  // Starting from an input pin is refused, as downstream only makes sense from an output. From
  // Audio, both the decoder and the renderer behind it go, while the other branch stays.
  EXPECT_EQ(RemoveDownstream(nullptr, audio.Get()), com::E_POINTER);
  EXPECT_EQ(RemoveDownstream(G(), PinNamed(dec.Get(), u"In").Get()), com::E_FAIL);
  EXPECT_EQ(RemoveDownstream(G(), audio.Get()), com::S_OK);
  EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{"Mixer", "Splitter"}));
  // The mixer goes with its last connected input.
  EXPECT_EQ(RemoveDownstream(G(), PinNamed(split.Get(), u"Audio 2").Get()), com::S_OK);
  EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{"Splitter"}));

  // Null renderer: free pin only.
  reg.AddClass(media::CLSID_NullRenderer, [](com::IUnknown*, const com::IID& iid, void** out) {
    return com::Make<TScriptFilter>(media::CLSID_NullRenderer, std::vector<TPinScript>{In({})}, std::vector<TPinScript>{})
        ->QueryInterface(iid, out);
  });
  // Audio is free again since RemoveDownstream above. The second call fails because the null
  // renderer now occupies the pin.
  EXPECT_EQ(TerminateWithNullRenderer(G(), audio.Get()), com::S_OK);
  EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{"Null Renderer", "Splitter"}));
  EXPECT_EQ(TerminateWithNullRenderer(G(), audio.Get()), com::E_FAIL);
}

TEST_F(RenderStreamTest, RemoveDownstreamKeepsAFilterWithAnotherInput) {
  auto split = AddScript("Splitter", TestClass(70), {},
                         {Out({MediaType(dshow::MEDIATYPE_Audio, TestSub(61))}, u"A"),
                          Out({MediaType(dshow::MEDIATYPE_Audio, TestSub(61))}, u"B")});
  TPinScript in2 = In({TestSub(61)});
  in2.Name = u"In2";
  auto mixer = AddScript("Mixer", TestClass(71), {In({TestSub(61)}), in2}, {});
  ASSERT_EQ(ConnectPins(G(), PinNamed(split.Get(), u"A").Get(), PinNamed(mixer.Get(), u"In").Get()), com::S_OK);
  ASSERT_EQ(ConnectPins(G(), PinNamed(split.Get(), u"B").Get(), PinNamed(mixer.Get(), u"In2").Get()), com::S_OK);
  // Cuts the link from A only. The mixer is still fed by B through In2, so removing it would break
  // a branch that wasn't asked about.
  EXPECT_EQ(RemoveDownstream(G(), PinNamed(split.Get(), u"A").Get()), com::S_OK);
  EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{"Mixer", "Splitter"}));
  EXPECT_TRUE(IsPinConnected(PinNamed(mixer.Get(), u"In2").Get()));
}

TEST_F(RenderStreamTest, PropertyPagesOfTheNamedFilter) {
  std::vector<std::string> opened;
  // The replacement records captions instead of opening a window. It refers to a local vector, so
  // the previous opener must be put back before the test ends.
  auto old = SetPropertyFrameOpener([&](dshow::IBaseFilter*, const std::string& caption) {
    opened.push_back(caption);
    return com::S_OK;
  });
  AddScript("No pages", TestClass(80), {}, {});
  // Both a filter without pages and an unknown name must fail before the frame is opened.
  EXPECT_EQ(ShowFilterPropertyPages(G(), "No pages"), com::E_FAIL);
  EXPECT_EQ(ShowFilterPropertyPages(G(), "Missing"), com::E_FAIL);
  EXPECT_TRUE(opened.empty());
  // The DVB Source names its page: the frame opens with the filter's name.
  testing_support::TempDir dir;
  auto source = streamengine::TBCPushSource::Create();
  // Points the settings at the temporary directory, so the test doesn't use a settings file from
  // elsewhere.
  source->SetSettingsPath(dir.file("DVBSource.ini"));
  ASSERT_EQ(G()->AddFilter(source.Get(), u"DVB Source"), com::S_OK);
  EXPECT_EQ(ShowFilterPropertyPages(G(), "DVB Source"), com::S_OK);
  EXPECT_EQ(opened, std::vector<std::string>{"DVB Source"});
  // The graph lives on until TearDown, after the temporary directory is gone, so the source is
  // taken out while its settings path still exists.
  G()->RemoveFilter(source.Get());
  SetPropertyFrameOpener(old);
}

}  // namespace
}  // namespace playback::graph::testing
