// Answers of a remote server from arbitrary bytes: each request the range
// client sends gets a status line, Content-Range, Content-Length, ETag,
// Last-Modified, Location and Retry-After, and a body of any size in pieces
// of any size, from a transport in memory; the client opens the object, then
// the block cache reads, prefetches and reads large ranges straight. Whatever
// the answers, memory stays bounded by what was asked and nothing hangs.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "remote/RangeClient.h"
#include "remote/RemoteObject.h"
#include "remote/Transport.h"

namespace {

using namespace RXM;

// The input, read from the front; zeros once it is used up.
class Script {
 public:
  Script(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::uint32_t Number(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value = value << 8 | Byte();
    }
    return value;
  }
  std::string Text(std::size_t most) {
    const std::size_t length = Byte() % (most + 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text += static_cast<char>(Byte());
    }
    return text;
  }
  bool Done() const { return at >= size; }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

std::string Range(std::uint64_t first, std::uint64_t last, std::uint64_t total) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(total);
}

class ScriptedTransport : public http::Transport {
 public:
  explicit ScriptedTransport(Script& input) : script(input) {}

  http::Result Get(const http::Request& request, http::Receiver& receiver) override {
    http::Result result;
    if (++requests > 64) {
      result.outcome = http::Outcome::kBroken;  // a server that never answers well
      return result;
    }
    static const int kStatuses[] = {206, 206, 206, 200, 416, 412, 302, 404, 403, 429, 503, 500};
    const std::uint8_t pick = script.Byte();
    http::Head head;
    head.status = pick < 240 ? kStatuses[pick % 12] : static_cast<int>(script.Number(2) % 1000);
    const std::uint64_t asked = request.last - request.first + 1;
    const std::uint64_t total = 1 + script.Number(3);
    switch (script.Byte() % 6) {
      case 0:
        head.contentRange = Range(request.first, request.last, total);
        break;
      case 1:
        head.contentRange = Range(request.first, request.last + script.Number(4), total);
        break;
      case 2:
        head.contentRange = "bytes 0-999999999999/1000000000000";
        break;
      case 3:
        head.contentRange = "bytes */" + std::to_string(total);
        break;
      case 4:
        head.contentRange = script.Text(40);
        break;
      default:
        break;  // none
    }
    const std::uint8_t lengthMode = script.Byte() % 4;
    head.contentLength = lengthMode == 0   ? static_cast<std::int64_t>(asked)
                         : lengthMode == 1 ? -1
                                           : static_cast<std::int64_t>(script.Number(4));
    head.etag = script.Byte() % 3 == 0 ? script.Text(8) : "\"v1\"";
    head.lastModified = script.Byte() % 4 == 0 ? script.Text(8) : "";
    head.retryAfter = script.Byte() % 4 == 0 ? script.Text(4) : "";
    head.location = head.status / 100 == 3 ? script.Text(20) : "";
    if (!receiver.TakeHead(head)) {
      result.outcome = http::Outcome::kAbandoned;
      return result;
    }
    // The body: as long as asked, or any length (up to 1 MiB), in pieces.
    const std::uint8_t bodyMode = script.Byte();
    std::uint64_t length =
        bodyMode % 3 == 0 ? asked : script.Number(bodyMode % 3 == 1 ? 2 : 3) % (1u << 20);
    const std::size_t piece = 1 + script.Byte() * 97u;
    std::vector<std::uint8_t> chunk(piece);
    while (length > 0) {
      const std::size_t now = length < piece ? static_cast<std::size_t>(length) : piece;
      chunk[0] = script.Byte();
      if (!receiver.TakeBody(chunk.data(), now)) {
        result.outcome = http::Outcome::kAbandoned;
        return result;
      }
      length -= now;
    }
    static const http::Outcome kEnds[] = {http::Outcome::kDone, http::Outcome::kDone,
                                          http::Outcome::kBroken, http::Outcome::kTimedOut,
                                          http::Outcome::kTooManyRedirects};
    result.outcome = kEnds[script.Byte() % 5];
    result.effectiveUrl = script.Byte() % 8 == 0 ? script.Text(20) : "";
    return result;
  }

 private:
  Script& script;
  int requests = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  RemoteOptions options;
  options.blockSize = 512;
  options.cacheBytes = 8192;
  options.readAheadBytes = 4096;
  options.wholeObjectLimit = 16384;
  options.attempts = 3;
  options.retryDelayMs = 0;
  options.longestRetryDelayMs = 0;
  auto transport = std::make_shared<ScriptedTransport>(script);
  auto client =
      std::make_unique<RangeClient>(transport, "http://user:pass@example.test/a.kymf", options);
  RangeClient::Opening opening;
  if (!client->Open(opening).IsOk()) {
    return 0;
  }
  if (opening.bytes.size() > options.wholeObjectLimit) {
    __builtin_trap();  // more kept than any request asked for
  }
  const RemoteObject object(std::move(client), options, std::move(opening));
  std::vector<std::uint8_t> buffer(RemoteObject::kDirectRead + 4096);
  for (int i = 0; i < 12 && !script.Done(); ++i) {
    const std::uint64_t offset = script.Number(3);
    const std::uint8_t kind = script.Byte();
    const std::size_t length =
        kind % 4 == 0 ? RemoteObject::kDirectRead + script.Number(1) : script.Number(2) % 4096;
    if (kind % 7 == 1) {
      object.Prefetch(offset, length);
      continue;
    }
    std::size_t got = 0;
    object.Read(buffer.data(), length, offset, got);
    if (got > length) {
      __builtin_trap();
    }
  }
  return 0;
}
