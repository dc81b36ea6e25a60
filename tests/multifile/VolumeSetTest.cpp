#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "backends/System.h"
#include "files/Url.h"
#include "multifile/ArchiveBytes.h"
#include "multifile/ArchiveFormat.h"
#include "multifile/VolumeSet.h"

namespace {

using namespace testing_support;

struct Naming {
  const char* first;
  int number;
  const char* volume;
};

// Printed by what names the case: googletest would dump its bytes, unset
// padding among them.
void PrintTo(const Naming& c, std::ostream* out) {
  *out << c.first << " " << c.number;
}

class VolumeNameTest : public testing::TestWithParam<Naming> {};

TEST_P(VolumeNameTest, TheNumberGoesBeforeTheExtensionOfTheLastComponent) {
  const Naming& naming = GetParam();
  EXPECT_EQ(RXM::VolumeName(naming.first, naming.number), naming.volume);
  if (naming.number >= 2 && !RXM::IsRemoteUrl(naming.first)) {  // file names only
    EXPECT_EQ(RXM::VolumeNumberOf(naming.first, naming.volume), naming.number);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PathsAndUrls, VolumeNameTest,
    testing::Values(Naming{"game.kymf", 1, "game.kymf"}, Naming{"game.kymf", 2, "game.2.kymf"},
                    Naming{"game.kymf", 9999, "game.9999.kymf"},
                    Naming{"dir/game.kymf", 3, "dir/game.3.kymf"},
                    Naming{"/abs/game.tar.kymf", 2, "/abs/game.tar.2.kymf"},
                    Naming{"data", 2, "data.2"},          // no extension
                    Naming{"a.d/data", 2, "a.d/data.2"},  // a folder's dot is not one
                    Naming{"v1.0/game.kymf", 4, "v1.0/game.4.kymf"},
                    Naming{".kymf", 2, ".kymf.2"},  // a leading dot begins none
                    Naming{"./game.kymf", 2, "./game.2.kymf"}, Naming{"game.", 2, "game.2."},
                    Naming{"https://h.example/x.kymf", 2, "https://h.example/x.2.kymf"},
                    Naming{"https://h.example/x.kymf?sig=a.b&t=1", 3,
                           "https://h.example/x.3.kymf?sig=a.b&t=1"},
                    Naming{"http://h.example:8080/d.v/x.kymf#part.2", 2,
                           "http://h.example:8080/d.v/x.2.kymf#part.2"},
                    Naming{"https://u:p.w@h.example/x", 2, "https://u:p.w@h.example/x.2"},
                    Naming{"https://h.example/a.b/?q=1.2", 2, "https://h.example/a.b/.2?q=1.2"},
                    Naming{"https://h.example", 2, "https://h.example/.2"},
                    Naming{"HTTPS://h.example/x.KYMF", 2, "HTTPS://h.example/x.2.KYMF"}));

TEST(VolumeNumberOfTest, OnlyTheSetsOwnNumberedNamesAreVolumes) {
  EXPECT_EQ(RXM::VolumeNumberOf("dir/game.kymf", "game.12.kymf"), 12);
  EXPECT_EQ(RXM::VolumeNumberOf("dir/game.kymf", "other/game.2.kymf"), 2);  // the last component
  for (const char* none : {"game.kymf", "game.1.kymf", "game.02.kymf", "game.x.kymf", "game..kymf",
                           "game.2.kymf.tmp-abc123", "game.2.kym", "Game.2.kymf", "game.2.3.kymf",
                           "game.12345.kymf"}) {
    EXPECT_EQ(RXM::VolumeNumberOf("dir/game.kymf", none), 0) << none;
  }
}

struct Plan {
  std::vector<std::uint64_t> sizes;
  std::int64_t limit;
  RXM::VolumeFill open;
  std::vector<std::size_t> starts;
};

// Printed by what names the case: googletest would dump its bytes, unset
// padding among them.
void PrintTo(const Plan& c, std::ostream* out) {
  *out << c.sizes.size() << " inputs, limit " << c.limit;
}

class PlanVolumesTest : public testing::TestWithParam<Plan> {};

TEST_P(PlanVolumesTest, EntriesFillEachVolumeInTurnUpToTheLimit) {
  const Plan& plan = GetParam();
  std::vector<std::size_t> starts;
  ASSERT_TRUE(RXM::PlanVolumes(plan.sizes, plan.limit, plan.open, &starts).IsOk());
  EXPECT_EQ(starts, plan.starts);
}

constexpr std::int64_t kLargest = RXM::multifile::kLargestArchive;
constexpr std::uint64_t kGiB = 1u << 30;

INSTANTIATE_TEST_SUITE_P(
    Limits, PlanVolumesTest,
    testing::Values(Plan{{}, 1000, {}, {0}},                         // nothing: one empty volume
                    Plan{{100, 100}, 8 + 2 * 80 + 200, {}, {0}},     // exactly the limit
                    Plan{{100, 100}, 8 + 2 * 80 + 199, {}, {0, 1}},  // one byte over
                    Plan{{10, 900, 10, 10}, 1000, {}, {0, 1, 2}},    // the big one alone
                    Plan{{0, 0, 0}, 8 + 80, {}, {0, 1, 2}},          // empty entries take a record
                    Plan{{100}, 1000, {3, 900}, {0, 0}},             // the open volume is full
                    Plan{{10}, 1000, {3, 900}, {0}},                 // it still takes a small one
                    Plan{{100}, 1000, {0, 0}, {0}},                  // an empty new volume
                    Plan{{kGiB, kGiB}, kLargest, {}, {0, 1}},        // past the format: two
                    Plan{{kGiB, kGiB - 8 - 160 - 1}, kLargest, {}, {0}},  // up to it: one
                    Plan{
                        {kGiB, kGiB}, kLargest + 1000, {}, {0, 1}}));  // no limit past the format's

TEST(PlanVolumesRefusalTest, AnEntryThatFitsNoVolumeIsNamedByIndex) {
  std::vector<std::size_t> starts;
  std::size_t refused = 99;
  const RXM::Status planned = RXM::PlanVolumes({10, 1000, 10}, 1000, {}, &starts, &refused);
  EXPECT_EQ(planned.GetCode(), RXM::ErrorCode::kTooLarge);
  EXPECT_EQ(refused, 1u);
  EXPECT_STREQ(planned.GetText(), "entry 1: 1000 bytes do not fit a volume of 1000 bytes");
  const RXM::Status tooMany =
      RXM::PlanVolumes(std::vector<std::uint64_t>(RXM::kMostVolumes + 1, 10), 100, {}, &starts);
  EXPECT_EQ(tooMany.GetCode(), RXM::ErrorCode::kTooLarge);
  const RXM::Status beyond =
      RXM::PlanVolumes({static_cast<std::uint64_t>(kLargest)}, kLargest, {}, &starts, &refused);
  EXPECT_EQ(beyond.GetCode(), RXM::ErrorCode::kTooLarge);
}

TEST(FindVolumesTest, ASetEndsAtTheFirstMissingVolumeAndTheOnesAfterAreStrays) {
  TempDir dir;
  const std::string first = dir.Path("set.kymf");
  RXM::sys::System& system = RXM::sys::System::Default();
  EXPECT_EQ(RXM::FindVolumes(system, first), std::vector<std::string>{first});  // even missing
  for (const char* name : {"set.kymf", "set.2.kymf", "set.3.kymf", "set.5.kymf", "set.12.kymf",
                           "set.04.kymf", "other.4.kymf", "set.kymf.sha256"}) {
    WriteAll(dir.Path(name), Archive({{"a", "1"}}));
  }
  EXPECT_EQ(RXM::FindVolumes(system, first),
            (std::vector<std::string>{first, dir.Path("set.2.kymf"), dir.Path("set.3.kymf")}));
  EXPECT_EQ(RXM::FindStrayVolumes(system, first, 3),
            (std::vector<std::string>{dir.Path("set.5.kymf"), dir.Path("set.12.kymf")}));
  EXPECT_TRUE(RXM::FindStrayVolumes(system, first, 12).empty());
}

}  // namespace
