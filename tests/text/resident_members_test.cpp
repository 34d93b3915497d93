/*
 * Builds a synthetic disc from fixture members and passes them through the verified read into the
 * resident file loaders. Five members are generated, four of them at the sizes in the known disc
 * member table. One map both fills the disc and supplies the bytes expected back from it. The
 * staff text, ending list and time chart then share one guest memory, while the chapter data goes
 * into a second.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/disc_manifest.h"
#include "disc/shared_disc_image.h"
#include "fixtures/fake_environment.h"
#include "fixtures/record_file_builder.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/staff_text_builder.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/time_chart_builder.h"
#include "guest/memory_map.h"
#include "guest/staff_area.h"
#include "text/chapter_data.h"
#include "text/ending_list.h"
#include "text/staff_roll_text.h"
#include "text/time_chart.h"

namespace hq7 {
namespace {

// Searches the table in order and throws for a path it lacks, so a misspelt path stops the test
// instead of building a member of size 0.
std::uint32_t known_member_size(std::string_view path) {
  for (const data::KnownDiscMember& member : data::known_disc_members()) {
    if (member.path == path) return static_cast<std::uint32_t>(member.size);
  }
  throw std::invalid_argument("unknown member");
}

// The fixture builders give each resident file at the size the disc holds it, so the loaders
// take them from a verified disc as the session will.
TEST(ResidentMembers, RealFormatMembersOfTheDiscLoad) {
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> content;
  const auto sized = [](std::string_view path) { return known_member_size(path); };
  content["STFROLL/vi4v_stf.txt"] =
      fixtures::build_staff_text({"Director", "Music"}, "\r\n", sized("STFROLL/vi4v_stf.txt"))
          .bytes;
  content["CHART/vi4v_end.dat"] = fixtures::build_record_file(fixtures::numbered_records(90, "V"),
                                                              {}, sized("CHART/vi4v_end.dat"))
                                      .bytes;
  fixtures::TimeChartContents chart;
  chart.total_size = sized("CHART/vi4v_tim.dat");
  content["CHART/vi4v_tim.dat"] = fixtures::build_time_chart_file(chart).bytes;
  content["CHART/di4_chap.dat"] = fixtures::build_record_file(fixtures::numbered_records(30, "D"),
                                                              {}, sized("CHART/di4_chap.dat"))
                                      .bytes;
  content["SYS_MENU/di4_chtx.dat"] = fixtures::chapter_pictures(4);

  fixtures::ScratchFolder folder;
  fixtures::SyntheticDiscOptions options;
  // The map is copied here because the member lambda below still compares each read with it.
  options.member_content = content;
  const fixtures::SyntheticDisc disc =
      fixtures::build_synthetic_disc(folder.path() / "disc.iso", options);
  fixtures::FakeEnvironment environment;
  environment.set(kDiscImageVariable, disc.path);
  SharedDiscImage shared(disc.tables, environment);
  // Takes digest and size from the disc just built, since the generated bytes have digests of
  // their own. A mismatch is reported with the path, and the bytes are still returned to the
  // loader.
  const auto member = [&](const std::string& path) {
    const data::DiscMemberDigest& digest = disc.digest(path);
    std::vector<std::uint8_t> bytes =
        shared.read_verified_member(folder.path(), path, digest.sha256, digest.size);
    EXPECT_EQ(bytes, content[path]) << path;
    return bytes;
  };

  GuestRam vi4v;
  install_staff_roll_text(vi4v, member("STFROLL/vi4v_stf.txt"), 1);
  load_ending_list(vi4v, kEndingList, member("CHART/vi4v_end.dat"));
  build_time_chart(vi4v, kTimeChartWorkspace, kTimeChartWorkspaceSize,
                   member("CHART/vi4v_tim.dat"));
  // 4,021 is the size the staff text was built at; the 90 entries here and the 30 chapters below
  // are the record counts given to the builder.
  EXPECT_EQ(vi4v.load32(StaffArea::kTextSize), 4'021u);
  EXPECT_EQ(read_ending_list(vi4v).size(), 90u);
  EXPECT_EQ(vi4v.load32(TimeChartWords::kFile), kTimeChartWorkspace);

  GuestRam di4;
  load_chapter_data(di4, {kChapterData[0], kChapterData[1], kChapterData[2]},
                    member("CHART/di4_chap.dat"), member("SYS_MENU/di4_chtx.dat"));
  EXPECT_EQ(di4.load32(ChapterWords::kCount), 30u);
}

}  // namespace
}  // namespace hq7
