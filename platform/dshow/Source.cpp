// The push source and its streaming pins.
#include "platform/dshow/Source.h"

#include <algorithm>

#include "platform/rtl/Clock.h"

namespace dshow {

int TBCSource::GetPinCount() {
  std::lock_guard lock(lock_);
  return int(pins_.size());
}

TBCBasePin* TBCSource::GetPin(int n) {
  std::lock_guard lock(lock_);
  return n >= 0 && n < int(pins_.size()) ? pins_[size_t(n)] : nullptr;
}

// The list holds plain pointers and does not own the pins.
void TBCSource::AddPin(TBCSourceStream* pin) {
  std::lock_guard lock(lock_);
  pins_.push_back(pin);
}

void TBCSource::RemovePin(TBCSourceStream* pin) {
  std::lock_guard lock(lock_);
  std::erase(pins_, pin);
}

TBCSourceStream::TBCSourceStream(std::string objectName, TBCSource* filter, const char16_t* name)
    : TBCBaseOutputPin(std::move(objectName), filter, filter->StateLock(), name), source_(filter) {
  filter->AddPin(this);
}

// source_ is used here, so the filter must still exist when its pins are destroyed.
TBCSourceStream::~TBCSourceStream() {
  EndThread();
  source_->RemovePin(this);
}

// An unconnected pin starts no thread and does not stop the filter from pausing. Otherwise
// CMD_INIT returns the result of OnThreadCreate, and CMD_PAUSE is answered before the loop starts,
// so this does not wait for a first sample.
HRESULT TBCSourceStream::Active() {
  std::lock_guard lock(*lock_);
  if (!IsConnected()) return com::S_OK;
  HRESULT hr = TBCBaseOutputPin::Active();
  if (com::FAILED(hr)) return hr;
  if (!Create()) return com::E_FAIL;
  hr = HRESULT(CallWorker(CMD_INIT));
  if (com::FAILED(hr)) {
    // The thread has already left ThreadProc after a failed init, so no further command may be
    // sent: nobody would answer it.
    Close();
    return hr;
  }
  return HRESULT(CallWorker(CMD_PAUSE));
}

HRESULT TBCSourceStream::Inactive() {
  std::lock_guard lock(*lock_);
  if (!IsConnected()) return com::S_OK;
  // Decommit first: a thread waiting for a free sample wakes up.
  const HRESULT hr = TBCBaseOutputPin::Inactive();
  EndThread();
  return hr;
}

// The stop must come first: the streaming loop answers CMD_EXIT with E_UNEXPECTED and goes on,
// whereas CMD_STOP brings the thread back to ThreadProc, which then takes the exit.
void TBCSourceStream::EndThread() {
  if (!ThreadExists()) return;
  CallWorker(CMD_STOP);
  CallWorker(CMD_EXIT);
  Close();
}

HRESULT TBCSourceStream::GetMediaType(int position, MediaType* mt) {
  if (!mt) return com::E_POINTER;
  if (position < 0) return com::E_INVALIDARG;
  if (position > 0) return com::VFW_S_NO_MORE_ITEMS;
  return GetMediaType(mt);
}

// A pin with a single type overrides this one. CheckMediaType relies on it too, so a pin that
// overrides only the indexed form would refuse every type.
HRESULT TBCSourceStream::GetMediaType(MediaType*) { return com::E_UNEXPECTED; }

HRESULT TBCSourceStream::CheckMediaType(const MediaType& mt) {
  MediaType mine;
  if (GetMediaType(&mine) != com::S_OK) return com::E_FAIL;
  return mine == mt ? com::S_OK : com::E_FAIL;
}

uint32_t TBCSourceStream::ThreadProc() {
  uint32_t cmd;
  do {
    cmd = GetRequest();
    if (cmd != CMD_INIT) Reply(uint32_t(com::E_UNEXPECTED));
  } while (cmd != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (com::FAILED(hr)) {
    // Runs even though OnThreadCreate failed, so an override must cope with a partial setup.
    OnThreadDestroy();
    Reply(uint32_t(hr));
    return 1;
  }
  Reply(com::S_OK);

  do {
    // A CMD_STOP that ended the streaming loop is still unanswered; GetRequest returns it again
    // and the switch replies.
    cmd = GetRequest();
    switch (cmd) {
      case CMD_EXIT:
      case CMD_STOP:
        Reply(com::S_OK);
        break;
      case CMD_RUN:  // a run before a pause starts streaming all the same
      case CMD_PAUSE:
        // Replying after the loop would block the caller until streaming ended.
        Reply(com::S_OK);
        DoBufferProcessingLoop();
        break;
      default:
        Reply(uint32_t(com::E_NOTIMPL));
    }
  } while (cmd != CMD_EXIT);
  OnThreadDestroy();
  return 0;
}

HRESULT TBCSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  uint32_t cmd = 0;
  do {
    // Commands are polled between samples, so a stop waits for the current FillBuffer and Deliver
    // to finish.
    while (!CheckRequest(&cmd)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (com::FAILED(hr)) {
        // Inactive decommits before it sends CMD_STOP, so this call can fail for a moment; the
        // sleep avoids a busy loop until the command arrives.
        RetrySleep();
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == com::S_OK) {
        hr = Deliver(sample);
        sample->Release();
        if (hr != com::S_OK) return com::S_OK;  // downstream refused: wait for the next command
      } else if (hr == com::S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return com::S_OK;
      } else {
        sample->Release();
        // Any other result, an error or an unexpected success code, is reported to the filter
        // before downstream gets its end of stream.
        filter_->NotifyEvent(EC_ERRORABORT, hr, 0);
        DeliverEndOfStream();
        return hr;
      }
    }
    // Run and pause change nothing for a push source; the stop is answered by ThreadProc.
    if (cmd == CMD_RUN || cmd == CMD_PAUSE)
      Reply(com::S_OK);
    else if (cmd != CMD_STOP)
      Reply(uint32_t(com::E_UNEXPECTED));
  } while (cmd != CMD_STOP);
  return com::S_FALSE;
}

void TBCSourceStream::RetrySleep() { rtl::Clock().Sleep(1); }

}  // namespace dshow
