// Where a URL's user information ends (UserinfoEnd), and the names and
// requests made from that one rule: RedactUrl, SplitUserinfo, OriginOf. No
// network: these run with the unit tests.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "files/Url.h"

namespace {

using testing_support::CaseName;

struct UrlCase {
  std::string label;
  std::string url;
  // RedactUrl's answer: the URL unchanged when it has no user information.
  std::string redacted;
  // SplitUserinfo's user information, percent-decoded.
  std::string userinfo;
};

void PrintTo(const UrlCase& urlCase, std::ostream* out) {
  *out << urlCase.label << ": " << urlCase.url;
}

class UrlUserinfoTest : public testing::TestWithParam<UrlCase> {};

// The "@" that RedactUrl keeps is the one UserinfoEnd finds, and the URL a
// request goes to is the redacted one without its "***@".
TEST_P(UrlUserinfoTest, OneRuleForRedactingAndSplitting) {
  const UrlCase& param = GetParam();
  const std::string redacted = RXM::RedactUrl(param.url);
  EXPECT_EQ(redacted, param.redacted);
  std::string userinfo = "left over";
  const std::string bare = RXM::SplitUserinfo(param.url, userinfo);
  EXPECT_EQ(userinfo, param.userinfo);
  const std::size_t stars = param.redacted.find("://***@");
  const std::size_t at = RXM::UserinfoEnd(param.url);
  if (param.redacted == param.url) {
    EXPECT_EQ(at, std::string::npos);
    EXPECT_EQ(bare, param.url);
    return;
  }
  ASSERT_NE(stars, std::string::npos);
  const std::size_t kept = param.redacted.size() - (stars + 6);  // "@..." after the stars
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(at, param.url.size() - kept);
  EXPECT_EQ(param.url[at], '@');
  EXPECT_EQ(bare, param.redacted.substr(0, stars + 3) + param.redacted.substr(stars + 7));
}

const UrlCase kUrls[] = {
    {"no userinfo", "http://host/a", "http://host/a", ""},
    {"no path", "http://host", "http://host", ""},
    {"user only", "http://alice@host/a", "http://***@host/a", "alice"},
    {"user and password", "https://alice:pw@host:8443/a/b.kymf", "https://***@host:8443/a/b.kymf",
     "alice:pw"},
    {"scheme in capitals", "HTTPS://alice:pw@host/a", "HTTPS://***@host/a", "alice:pw"},
    {"empty password", "http://alice:@host/a", "http://***@host/a", "alice:"},
    {"userinfo and no path", "http://alice:pw@host", "http://***@host", "alice:pw"},
    {"raw slash in the password", "http://alice:s3/cr@host/a", "http://***@host/a", "alice:s3/cr"},
    {"raw hash in the password", "http://alice:s3#cr@host/a", "http://***@host/a", "alice:s3#cr"},
    {"raw question mark in the password", "http://alice:s3?cr@host/a", "http://***@host/a",
     "alice:s3?cr"},
    {"raw slash and hash in the password", "http://alice:s3/cr#et@127.0.0.1:8080/a",
     "http://***@127.0.0.1:8080/a", "alice:s3/cr#et"},
    {"raw hash and no path", "http://alice:s#3@host", "http://***@host", "alice:s#3"},
    {"at sign in the password", "http://alice:p@ss@host/a", "http://***@host/a", "alice:p@ss"},
    {"at sign in the path", "http://host/a@b", "http://host/a@b", ""},
    {"at sign in the query", "http://host?x=a@b", "http://host?x=a@b", ""},
    {"at sign in the fragment", "http://host:80#a@b", "http://host:80#a@b", ""},
    {"userinfo and an at sign in the path", "http://alice:pw@host/a@b", "http://***@host/a@b",
     "alice:pw"},
    {"raw slash in the password and an at sign in the path", "http://alice:s3/cr@host/a@b",
     "http://***@host/a@b", "alice:s3/cr"},
    {"IPv6 host", "http://[::1]:8080/a", "http://[::1]:8080/a", ""},
    {"IPv6 host and an at sign in the path", "http://[::1]:8080/a@b", "http://[::1]:8080/a@b", ""},
    {"IPv6 host with userinfo", "http://alice:pw@[::1]:8080/a", "http://***@[::1]:8080/a",
     "alice:pw"},
    {"percent escapes", "http://al%69ce:p%2Fw%40x%3a@host/a", "http://***@host/a", "alice:p/w@x:"},
    {"a percent sign that escapes nothing", "http://alice:100%@host/a", "http://***@host/a",
     "alice:100%"},
    {"an escaped slash after digits", "http://u:12%2F34@host/a", "http://***@host/a", "u:12/34"},
    // The hole: "u:12" reads as a host and a port, so what follows its raw
    // "/" is a path, as every client reads it. Such a password is written
    // %2F (the case above).
    {"digits before a raw slash read as a port", "http://u:12/34@host/a", "http://u:12/34@host/a",
     ""},
    {"not http", "ftp://alice:pw@host/a", "ftp://alice:pw@host/a", ""},
    {"a path", "/tmp/alice:pw@host/a", "/tmp/alice:pw@host/a", ""},
    {"empty", "", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Urls, UrlUserinfoTest, testing::ValuesIn(kUrls), CaseName<UrlCase>);

// Credentials go to the URL's own origin only: the origin is the same with
// or without user information, however the password is written.
TEST(UrlOriginTest, IgnoresUserinfoAndCase) {
  EXPECT_EQ(RXM::OriginOf("HTTP://Host:8080/a"), "http://host:8080");
  EXPECT_EQ(RXM::OriginOf("http://alice:pw@Host:8080/a"), "http://host:8080");
  EXPECT_EQ(RXM::OriginOf("http://alice:s3/cr#et@host/a"), "http://host");
  EXPECT_EQ(RXM::OriginOf("http://alice:pw@[::1]:8080/a"), "http://[::1]:8080");
  EXPECT_EQ(RXM::OriginOf("https://host?x"), "https://host");
  EXPECT_EQ(RXM::OriginOf("ftp://host/a"), "");
}

}  // namespace
