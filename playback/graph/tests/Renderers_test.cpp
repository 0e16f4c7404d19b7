// The audio and video renderer choices behind an uncompressed pin.
#include <gtest/gtest.h>

#include "platform/media/audio/AudioDevice.h"
#include "platform/media/audio/AudioRenderer.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/tests/GraphTestSupport.h"

namespace playback::graph::testing {
namespace {

const GUID kPreferredClass = TestClass(300);  // creatable by class id
const GUID kDeviceOnlyClass = TestClass(301);  // only through its moniker
const GUID kMapperRenderer = TestClass(302);
const GUID kPostFilter = TestClass(303);

// The renderer sits on a capture device, so no real sound output is needed. The made object is a
// temporary, so the reference QueryInterface hands out is what keeps it alive after the return.
com::HRESULT CaptureRenderer(const GUID& clsid, const com::IID& iid, void** out) {
  return com::Make<media::TAudioRenderer>(clsid, std::make_shared<media::TCaptureAudioDevice>())->QueryInterface(iid, out);
}

class RenderersTest : public GraphBuilderFixture {
protected:
  void SetUp() override {
    GraphBuilderFixture::SetUp();
    // kDeviceOnlyClass is left out here on purpose, so a case that names it can succeed only when
    // AddDevice has listed it. Each maker captures its own copy of clsid, because the list the
    // loop runs over is gone when SetUp returns.
    for (const GUID& clsid : {media::CLSID_AudioRender, media::CLSID_DSoundRender, kPreferredClass})
      reg.AddClass(clsid, [clsid](com::IUnknown*, const com::IID& iid, void** out) { return CaptureRenderer(clsid, iid, out); });
  }
  // Lists a device in the audio renderer category with its own bind function. The class itself is
  // not registered, so binding the moniker works where making it by class id fails.
  void AddDevice(const std::string& name, const GUID& clsid) {
    reg.AddDevices(dshow::CLSID_AudioRendererCategory,
                   {com::TDeviceInfo::Make(name, "", clsid, [clsid](const com::IID& iid, void** out) {
                     return CaptureRenderer(clsid, iid, out);
                   })});
  }
  ComPtr<dshow::IPin> Source(std::vector<MediaType> types) {
    auto src = AddScript("Source", TestClass(310), {}, {Out(std::move(types))});
    return PinNamed(src.Get(), u"Out");
  }
};

TEST_F(RenderersTest, AudioRendererChoices) {
  // result is what AddAudioRenderer itself returns; RenderStream turns each of these failures into
  // E_FAIL. The names in graph are in alphabetical order, not the order of adding: the source is
  // added first but may be listed last.
  struct Case {
    const char* name;
    uint16_t channels;
    bool waveOut;
    TFilterItem preferred;
    bool deviceListed;
    bool waveOutMissing;
    HRESULT result;
    std::vector<std::string> graph;
    std::vector<std::string> expectLines;
    std::vector<std::string> absentLines;
  };
  // These two lines mark the branch taken: multi for more than two channels with WaveOut on, bind
  // for a preferred device made through its moniker.
  const std::string multi = "GraphBuilder.AddAudioRenderer - found more than 2 channels - trying Default WaveOut Device";
  const std::string bind = "      BindMoniker of the preferred Audio renderer";
  const TFilterItem device{"Test Speakers", kDeviceOnlyClass};
  const Case cases[] = {
      {"5.1 with WaveOut on: WaveOut even with a preferred device", 6, true, device, true, false, com::S_OK,
       {"Default WaveOut Device", "Source"}, {multi}, {bind}},
      {"5.1 with WaveOut off: the preferred device by moniker", 6, false, device, true, false, com::S_OK,
       {"Source", "Test Speakers"}, {bind}, {multi}},
      {"stereo with Auto: DirectSound", 2, true, AutoFilterItem, false, false, com::S_OK,
       {"Default DirectSound Device", "Source"}, {}, {multi, bind}},
      {"a preferred device that vanished: made by class id", 2, false, {"Gone Speakers", kPreferredClass}, false,
       false, com::S_OK, {"Gone Speakers", "Source"}, {}, {bind}},
      {"a vanished device whose class cannot be made fails", 2, false, device, false, false, com::REGDB_E_CLASSNOTREG,
       {"Source"}, {}, {bind}},
      {"a failed WaveOut is final", 6, true, AutoFilterItem, false, true, com::REGDB_E_CLASSNOTREG, {"Source"},
       {multi}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework sets the fixture up once per test, so each case replaces it by hand. Without
    // this, devices and filters of one case would still be there in the next. The last SetUp is
    // paired with the framework's own TearDown.
    TearDown();
    SetUp();
    UseWaveOut = c.waveOut;
    PreferredAudioRenderer = c.preferred;
    if (c.deviceListed) AddDevice(c.preferred.Name, c.preferred.CLSID);
    // Declared inside the loop so that the failing WaveOut class lasts for one case only. It
    // answers in place of the class that SetUp registered.
    com::TClassRegistration hide;
    if (c.waveOutMissing)
      hide = com::RegisterClassObject(media::CLSID_AudioRender,
                                      [](com::IUnknown*, const com::IID&, void**) { return com::REGDB_E_CLASSNOTREG; });
    auto pin = Source({Pcm(c.channels)});
    EXPECT_EQ(RenderStream(G(), pin.Get(), log), c.result == com::S_OK ? com::S_OK : com::E_FAIL);
    EXPECT_EQ(GraphFilterNames(G()), c.graph);
    // Expected in failing cases too, since the line names the pin to be rendered and not the
    // outcome.
    EXPECT_TRUE(Logged("GraphBuilder.AddAudioRenderer - FilterName=Source; PinName=Out"));
    for (const auto& l : c.expectLines) EXPECT_TRUE(Logged(l)) << l;
    for (const auto& l : c.absentLines) EXPECT_FALSE(Logged(l)) << l;
    // The renderer call on its own gives the failure itself.
    if (c.result != com::S_OK) {
      // Drops what RenderStream logged, so the count below covers the direct call alone.
      lines.clear();
      EXPECT_EQ(AddAudioRenderer(G(), pin.Get(), log), c.result);
      // Six channels with WaveOut on must give one such line, and the failing stereo case none.
      EXPECT_EQ(LinesStarting("GraphBuilder.AddAudioRenderer - found").size(), c.channels > 2 && c.waveOut ? 1u : 0u);
    }
  }
}

// One post filter connects and one cannot be made. The failure is logged and passed over, and the
// renderer is then attached to the output of the filter that did connect, not to the source.
TEST_F(RenderersTest, AudioPostFilterChain) {
  reg.Add({kPostFilter, "Post", {In({dshow::MEDIASUBTYPE_PCM})}, {Out({Pcm(2)})}});
  // The graph shows the filter under this list name, not under its registered name "Post".
  AudioFilters.Add({"Test Post", kPostFilter});
  AudioFilters.Add({"Missing", TestClass(399)});
  PreferredAudioRenderer = AutoFilterItem;
  auto pin = Source({Pcm(2)});
  EXPECT_EQ(RenderAudioPin(G(), pin.Get(), log), com::S_OK);
  EXPECT_TRUE(Logged("         Adding Audio Filter : \"Test Post\" Succeeded"));
  EXPECT_TRUE(Logged("         Adding Audio Filter : \"Missing\" Failed"));
  EXPECT_TRUE(Logged("GraphBuilder.AddAudioRenderer - FilterName=Test Post; PinName=Out"));
  EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{"Default DirectSound Device", "Source", "Test Post"}));
}

TEST_F(RenderersTest, VideoRendererChoices) {
  struct Case {
    const char* name;
    TFilterItem preferred;
    bool vmr9Maker;
    HRESULT result;
    std::vector<std::string> graph;
  };
  const Case cases[] = {
      {"Auto: the graph's own rendering finds the registered renderer", {"Auto", com::GUID_NULL}, false, com::S_OK,
       {"Mapper Renderer", "Source"}},
      {"the VMR9 id: made by its maker, under the stored name", {"My VMR9", kVMR9RendererID}, true, com::S_OK,
       {"My VMR9", "Source"}},
      {"the VMR9 id without its maker cannot be made", {"My VMR9", kVMR9RendererID}, false, com::E_FAIL, {"Source"}},
      {"the EVR id cannot be made here", {"EVR", kEVRRendererID}, false, com::E_FAIL, {"Source"}},
      {"any other class through COM", {"By Class", kMapperRenderer}, false, com::S_OK, {"By Class", "Source"}},
      {"a class that is not there", {"Nothing", TestClass(398)}, false, com::E_FAIL, {"Source"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Registered for every case, yet only Auto finds it by the graph's search and keeps its
    // registered name. Chosen by class id, the same filter appears as "By Class".
    reg.Add({kMapperRenderer, "Mapper Renderer", {In({dshow::MEDIASUBTYPE_YUY2})}, {}, dshow::MERIT_NORMAL});
    // The maker lasts as long as this token, so it ends with the case and cannot help the next
    // one, which expects the VMR9 id to fail.
    TMakerRegistration maker;
    if (c.vmr9Maker)
      maker = RegisterFilterMaker(TMakerKind::VMR9Renderer, [] {
        return MakeScript(TestClass(397), {In({dshow::MEDIASUBTYPE_YUY2})}, {});
      });
    PreferredVideoRenderer = c.preferred;
    auto pin = Source({kYuy2});
    EXPECT_EQ(AddVideoRenderer(G(), pin.Get(), log), c.result);
    EXPECT_EQ(GraphFilterNames(G()), c.graph);
    // The size test keeps a short log from being indexed past its end; the comparison then fails
    // normally.
    EXPECT_EQ(lines.size() >= 2 ? lines[1] : "", "GraphBuilder.AddVideoRenderer - FilterName=Source; PinName=Out");
  }
  EXPECT_FALSE(CreateVMR9Renderer());  // the maker left with its token
}

TEST_F(RenderersTest, AFailedVideoRendererLetsTheSearchGoOn) {
  // A decoder whose output is uncompressed; the renderer choice cannot be made, so RenderStream fails
  // at the chain and goes on to the preferred and registered decoders of the pin's type.
  PreferredVideoRenderer = {"EVR", kEVRRendererID};
  auto pin = Source({kYuy2});
  EXPECT_EQ(RenderStream(G(), pin.Get(), log), com::E_FAIL);
  EXPECT_TRUE(Logged("GraphBuilder.AddVideoRenderer - FilterName=Source; PinName=Out"));
  // This line comes from the decoder search, so it shows that the failed renderer did not end
  // RenderStream early. No registered filter takes the pin's type, hence the final E_FAIL with the
  // source alone in the graph.
  EXPECT_TRUE(Logged("      Enumerating Available Filters : "));
  EXPECT_EQ(GraphFilterNames(G()), (std::vector<std::string>{"Source"}));
}

}  // namespace
}  // namespace playback::graph::testing
