/*
 * Checks that Abort on one thread ends a Read waiting on another, and that the request cannot be
 * sent again afterwards.
 */
#include "platform/inet/WinInet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/HttpTestServer.h"

using namespace inet;
using testing_support::HttpTestReply;
using testing_support::HttpTestServer;

namespace {

TEST(InetThreads, AbortEndsAWaitingReadFromAnotherThread) {
  HttpTestServer server;
  HttpTestReply quiet = HttpTestReply::Icy("first");  // then silence, the connection open
  quiet.holdMs = 10000;
  server.Route("/radio", quiet);
  TInternetSession session("Agent");
  auto r = session.OpenUrl(server.Url("/radio"));
  ASSERT_TRUE(r);
  char buf[5];
  uint32_t got = 0;
  // Takes all five bytes the server sends, so the next Read has to wait.
  ASSERT_TRUE(r->Read(buf, 5, got));
  std::thread stopper([&] {
    // Leaves the main thread time to enter that Read first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r->Abort();
  });
  EXPECT_FALSE(r->Read(buf, 5, got));
  stopper.join();
  EXPECT_EQ(r->LastError(), ERROR_INTERNET_OPERATION_CANCELLED);
  EXPECT_FALSE(r->Send());  // an aborted request stays aborted
}

}  // namespace
