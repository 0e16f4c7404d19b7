// The stand-ins under concurrent use: frames streaming into the presenter,
// another thread reading the mixer and the clock (or moving the VMR9 to
// another device), and a third stopping and restarting the graph.
#include <atomic>
#include <thread>

#include "platform/d3d9/tests/SceneHelpers.h"
#include "platform/evr/Evr.h"
#include "platform/evr/Vmr9.h"
#include "platform/evr/tests/EvrPresenter.h"

namespace evr::test {
namespace {

// Stresses both renderers by starting and stopping a graph from one thread while another thread
// queries the EVR or switches the VMR9's device. TGraph connects source and renderer, drops the
// clock so frames flow without waiting, and stops the graph when it goes out of scope. Each test
// declares it after the source and renderer, so that stop comes while both still exist. The main
// thread joins the stopper first, then raises the done flag and joins the other thread, and checks
// the final state only after a last stop.
struct TGraph {
  ComPtr<dshow::IGraphBuilder> graph;
  ComPtr<dshow::IMediaControl> control;
  TGraph(dshow::IBaseFilter* source, dshow::IPin* out, dshow::IBaseFilter* renderer) {
    dshow::CreateFilterGraph(nullptr, dshow::IID_IGraphBuilder, reinterpret_cast<void**>(graph.Put()));
    graph->AddFilter(source, u"Source");
    graph->AddFilter(renderer, u"Renderer");
    // ConnectDirect allows no filter in between, so the renderer itself has to accept the source's
    // RGB32 frames and the format change among them.
    EXPECT_EQ(graph->ConnectDirect(out, dshow::PinsOf(renderer, dshow::PINDIR_INPUT).at(0).Get(), nullptr), com::S_OK);
    com::QueryAs<dshow::IMediaFilter>(graph.Get(), dshow::IID_IMediaFilter)->SetSyncSource(nullptr);
    control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  }
  ~TGraph() { control->Stop(); }
};

TEST(RenderersThreads, EvrPresenterMixerAndStopFromThreeThreads) {
  d3d9::test::TTestDevice dev;
  ASSERT_EQ(dev.Create(64, 64), com::S_OK);
  auto evr = com::Make<TEvrRenderer>();
  auto presenter = com::Make<TRecordingPresenter>(dev.Device.Get());
  ASSERT_EQ(com::QueryAs<IMFVideoRenderer>(static_cast<dshow::IBaseFilter*>(evr.Get()), IID_IMFVideoRenderer)
                ->InitializeRenderer(nullptr, presenter.Get()),
            com::S_OK);
  // 200 frames, 32x16 up to frame 99 and 16x8 from frame 100. The source keeps its frame index
  // across stops, so the restarts below share these frames instead of beginning again at 0.
  auto source = com::Make<TFrameSource>(200, 100, 32, 16, 16, 8);
  TGraph g(source.Get(), source->Pin(), evr.Get());

  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      ComPtr<IMFMediaType> t;
      evr->Mixer()->GetOutputCurrentType(0, t.Put());
      ComPtr<IMFMediaType> offered;
      evr->Mixer()->GetOutputAvailableType(0, 0, offered.Put());
      LONGLONG clock = 0;
      MFTIME sys = 0;
      presenter->clock->GetCorrelatedTime(0, &clock, &sys);
      evr->SetRate(1);
    }
  });
  std::thread stopper([&] {
    // Twenty short rounds; the yield gives the streaming thread a chance to deliver something
    // before the graph is paused and stopped.
    for (int i = 0; i < 20; ++i) {
      g.control->Run();
      std::this_thread::yield();
      g.control->Pause();
      g.control->Stop();
    }
  });
  // The reader loops until done is set, so waiting for the stopper first keeps the queries going
  // through all twenty rounds.
  stopper.join();
  done = true;
  reader.join();
  // Stopped once more before counting, so that no sample is still on its way when the two numbers
  // are compared.
  g.control->Stop();
  // Every sample handed out came back.
  EXPECT_EQ(size_t(presenter->returned), presenter->Frames().size());
}

TEST(RenderersThreads, Vmr9DeviceChangeAndStopWhileStreaming) {
  d3d9::test::TTestDevice a, b;
  ASSERT_EQ(a.Create(64, 64), com::S_OK);
  ASSERT_EQ(b.Create(64, 64), com::S_OK);
  auto vmr = com::Make<TVmr9Renderer>();
  auto notify = com::QueryAs<IVMRSurfaceAllocatorNotify9>(static_cast<dshow::IBaseFilter*>(vmr.Get()),
                                                          IID_IVMRSurfaceAllocatorNotify9);
  com::QueryAs<IVMRFilterConfig9>(static_cast<dshow::IBaseFilter*>(vmr.Get()), IID_IVMRFilterConfig9)
      ->SetRenderingMode(VMR9Mode_Renderless);

  // An allocator keeping its surfaces under its own lock, as the program's does.
  class TAllocator final : public IVMRSurfaceAllocator9, public IVMRImagePresenter9, public com::TUnknown {
  public:
    COM_DECLARE_UNKNOWN(IVMRSurfaceAllocator9)
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
      if (iid == IID_IVMRSurfaceAllocator9) return com::GetInterface(static_cast<IVMRSurfaceAllocator9*>(this), out);
      if (iid == IID_IVMRImagePresenter9) return com::GetInterface(static_cast<IVMRImagePresenter9*>(this), out);
      return TUnknown::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT InitializeDevice(uintptr_t, VMR9AllocationInfo* info, DWORD* count) override {
      // The lock is held across the helper call. As std::mutex is not recursive, a call back from
      // the helper into one of the locking methods on this thread would deadlock.
      std::lock_guard lk(m);
      std::vector<d3d9::IDirect3DSurface9*> raw(*count, nullptr);
      const HRESULT hr = notify->AllocateSurfaceHelper(info, count, raw.data());
      surfaces.clear();
      for (DWORD i = 0; i < *count && SUCCEEDED(hr); ++i) surfaces.emplace_back(raw[i], false);
      return hr;
    }
    HRESULT TerminateDevice(uintptr_t) override {
      std::lock_guard lk(m);
      surfaces.clear();
      return com::S_OK;
    }
    HRESULT GetSurface(uintptr_t, DWORD index, DWORD, d3d9::IDirect3DSurface9** s) override {
      std::lock_guard lk(m);
      // A device change or stop may have emptied the list since the renderer learned its size, so
      // the index is checked under the same lock that guards the clearing.
      if (index >= surfaces.size()) return com::E_FAIL;
      surfaces[index].CopyTo(s);
      return com::S_OK;
    }
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* n) override {
      notify = n;
      return com::S_OK;
    }
    HRESULT StartPresenting(uintptr_t) override { return com::S_OK; }
    HRESULT StopPresenting(uintptr_t) override { return com::S_OK; }
    HRESULT PresentImage(uintptr_t, VMR9PresentationInfo*) override {
      // Atomic because presentation does not take the lock.
      ++presented;
      return com::S_OK;
    }
    std::mutex m;
    std::vector<ComPtr<d3d9::IDirect3DSurface9>> surfaces;
    IVMRSurfaceAllocatorNotify9* notify = nullptr;
    std::atomic<int> presented{0};
  };
  auto alloc = com::Make<TAllocator>();
  ASSERT_EQ(notify->AdviseSurfaceAllocator(1, alloc.Get()), com::S_OK);
  alloc->AdviseNotify(notify.Get());
  notify->SetD3DDevice(a.Device.Get(), 1);

  auto source = com::Make<TFrameSource>(200, 100, 32, 16, 16, 8);
  TGraph g(source.Get(), source->Pin(), vmr.Get());
  std::atomic<bool> done{false};
  std::thread resetter([&] {
    // The allocator starts on device a and round 0 picks b, so the first call is already a real
    // change; after that the devices alternate until the stopper has finished.
    for (int i = 0; !done; ++i) notify->ChangeD3DDevice((i % 2 ? a : b).Device.Get(), 1);
  });
  std::thread stopper([&] {
    for (int i = 0; i < 20; ++i) {
      g.control->Run();
      std::this_thread::yield();
      g.control->Stop();
    }
  });
  stopper.join();
  done = true;
  resetter.join();
  g.control->Stop();
  // Read without the lock: both threads are joined and the graph is stopped.
  EXPECT_TRUE(alloc->surfaces.empty());  // stopped: terminated
}

}  // namespace
}  // namespace evr::test
