// What the range client makes of each way a request can fail before any
// answer came: which are tried again and which end at once, and the reason
// each gives.
#include "remote/RangeClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace RXM {
namespace {

// A transport whose every request ends with one outcome and no answer.
class FailingTransport : public http::Transport {
 public:
  FailingTransport(http::Outcome ending, std::string said)
      : outcome(ending), detail(std::move(said)) {}

  http::Result Get(const http::Request&, http::Receiver&) override {
    ++requests;
    http::Result result;
    result.outcome = outcome;
    result.detail = detail;
    return result;
  }

  int requests = 0;

 private:
  http::Outcome outcome;
  std::string detail;
};

struct Failure {
  http::Outcome outcome;
  ErrorCode code;
  int requests;  // with 3 attempts allowed
};

class RangeClientFailureTest : public testing::TestWithParam<Failure> {};

TEST_P(RangeClientFailureTest, AFailedRequestIsTriedAgainOnlyWhenAnotherTryCanHelp) {
  auto transport = std::make_shared<FailingTransport>(GetParam().outcome, "what the client said");
  RemoteOptions options;
  options.attempts = 3;
  options.retryDelayMs = 1;
  options.longestRetryDelayMs = 1;
  RangeClient client(transport, "http://user:secret@127.0.0.1:9/a.kymf", options);
  RangeClient::Opening opening;
  const Status status = client.Open(opening);
  EXPECT_EQ(status.GetCode(), GetParam().code) << status.GetText();
  EXPECT_EQ(transport->requests, GetParam().requests);
  EXPECT_NE(std::string(status.GetText()).find("what the client said"), std::string::npos)
      << status.GetText();
  EXPECT_EQ(std::string(status.GetText()).find("secret"), std::string::npos) << status.GetText();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RangeClientFailureTest,
    testing::Values(Failure{http::Outcome::kNoClient, ErrorCode::kCannotOpen, 1},
                    Failure{http::Outcome::kBadUrl, ErrorCode::kCannotOpen, 1},
                    Failure{http::Outcome::kSecure, ErrorCode::kSecureFailed, 1},
                    Failure{http::Outcome::kCannotConnect, ErrorCode::kNetworkFailed, 3},
                    Failure{http::Outcome::kBroken, ErrorCode::kNetworkFailed, 3}));

}  // namespace
}  // namespace RXM
