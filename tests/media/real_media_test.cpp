// Scenes of real media: a PNG still with Ogg music, a SAB file and a sound effect, and an MPEG-2
// program stream movie, made by ffmpeg at build time and held as members of a synthetic disc.
// The scenes are planned from those members at their real sizes and prepared by services that
// read each member verified and take its decoded shape from what ffprobe read of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "disc/shared_disc_image.h"
#include "fixtures/fake_environment.h"
#include "fixtures/guest_machine.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/sab_file_builder.h"
#include "fixtures/scene_worker_slots.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/synthetic_disc.h"
#include "guest/guest_transaction.h"
#include "guest/scene_state.h"
#include "media/media_request_planner.h"
#include "media/sab_file.h"
#include "media/sab_pool.h"
#include "media/scene_asset_preparation.h"
#include "platform/sha256.h"

namespace hq7 {
namespace {

const std::filesystem::path kMediaDir = HQ7_TEST_MEDIA_DIR;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing test media " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One stream as ffprobe read it: its key=value lines.
using ProbedStream = std::map<std::string, std::string>;

std::vector<ProbedStream> read_probe(const std::string& media) {
  std::ifstream in(kMediaDir / (media + ".probe"));
  if (!in) throw std::runtime_error("missing probe of " + media);
  std::vector<ProbedStream> streams;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key == "codec_type") streams.emplace_back();
    streams.back()[key] = line.substr(equals + 1);
  }
  return streams;
}

const ProbedStream& stream_of(const std::vector<ProbedStream>& streams, std::string_view type) {
  for (const ProbedStream& stream : streams) {
    if (stream.at("codec_type") == type) return stream;
  }
  throw std::runtime_error("no " + std::string(type) + " stream");
}

std::uint64_t number(const ProbedStream& stream, const std::string& key) {
  return std::stoull(stream.at(key));
}

// Sample frames of an audio stream: its duration in its time base, at its sample rate.
std::uint64_t audio_samples(const ProbedStream& audio) {
  const std::string& base = audio.at("time_base");
  const std::uint64_t numerator = std::stoull(base.substr(0, base.find('/')));
  const std::uint64_t denominator = std::stoull(base.substr(base.find('/') + 1));
  return number(audio, "duration_ts") * number(audio, "sample_rate") * numerator / denominator;
}

// The receipt item of media as the decoder would leave it, from the probe.
void shape_from_probe(MediaReceiptItem& item, const std::string& media) {
  const std::vector<ProbedStream> streams = read_probe(media);
  if (item.kind == 0 || item.kind == 1) {
    const ProbedStream& video = stream_of(streams, "video");
    item.width = static_cast<std::uint32_t>(number(video, "width"));
    item.height = static_cast<std::int32_t>(number(video, "height"));
    item.frames = item.kind == 0 ? 1 : number(video, "nb_read_frames");
    item.decoded_bytes = std::uint64_t{item.width} * static_cast<std::uint64_t>(item.height) * 4;
  }
  if (item.kind == 1 || item.kind == 2) {
    const ProbedStream& audio = stream_of(streams, "audio");
    const std::uint64_t samples = audio_samples(audio);
    if (item.kind == 2) item.audio_frames = samples;
    item.decoded_bytes += samples * number(audio, "channels") * 2;
  }
}

// A disc member made of one of the real media files.
struct RealMember {
  std::string logical_name;
  std::string member;
  std::string media;
};

const std::vector<RealMember> kMembers = {
    {"GRA/still.png", "GRA/STILL/still.png", "still.png"},
    {"SOUND/k1a001.ogg", "SOUND/SSDVVOR/k1a001.ogg", "music.ogg"},
    {"MOVIE/op.pss", "MOVIE/OP/op.pss", "movie.pss"},
};
constexpr std::uint32_t kEffectId = 12;
const RealMember kEffect = {"", "SOUND/SE/se012.ogg", "effect.ogg"};
const RealMember kAnimation = {"SANM/walk.sab", "SANM/walk.sab", ""};

// Media services over the synthetic disc: every member read verified, shapes from the probes.
class ProbedMediaServices final : public MediaActiveServices, public DecodedImagePresenter {
 public:
  ProbedMediaServices(const fixtures::SyntheticDisc& disc, SharedDiscImage& image,
                      std::filesystem::path root)
      : disc_(disc), image_(image), root_(std::move(root)) {}

  std::uint32_t resolve_source_member(std::string_view name) override {
    return static_cast<std::uint32_t>(image_.member_size(root_, bound(name).member));
  }
  std::vector<std::uint8_t> load_panel(std::string_view name) override {
    throw std::runtime_error("Unknown original panel resource " + std::string(name));
  }
  bool is_looping_se(std::uint32_t) override { return false; }

  MediaReceipt prepare(const MediaPlan& plan) override {
    MediaReceipt receipt;
    receipt.generation = next_generation_;
    for (const MediaPlanRow& row : plan.rows) {
      const RealMember& member = row.audio_class == 1 ? effect(row) : bound(row.member_path);
      const data::DiscMemberDigest& digest = disc_.digest(member.member);
      const std::vector<std::uint8_t> bytes =
          image_.read_verified_member(root_, member.member, digest.sha256, digest.size);
      MediaReceiptItem item{.path = row.member_path,
                            .source_digest = platform::sha256_hex(bytes),
                            .size = row.member_number,
                            .kind = row.kind};
      if (row.kind == 3) {
        item.frames = parse_sab_header(bytes).frame_count;
        item.decoded_bytes = bytes.size();
        files_[receipt.generation][row.member_path] = bytes;
      } else {
        shape_from_probe(item, member.media);
      }
      receipt.items.push_back(item);
    }
    receipt.music_names = plan.music_names;
    receipt.sound_ids = plan.sound_ids;
    receipt.prepared = 1;
    check_receipt(plan, receipt);
    ++next_generation_;
    receipts.push_back(receipt);
    return receipt;
  }
  std::span<const std::uint8_t> entry(std::uint64_t generation, std::string_view path) override {
    const auto& files = files_.at(generation);
    const auto found = files.find(path);
    if (found == files.end()) throw std::out_of_range("map::at:  key not found");
    return found->second;
  }
  void release(std::uint64_t generation) override { files_.erase(generation); }
  void discard(std::uint64_t generation) override { files_.erase(generation); }
  DecodedImagePresenter* presenter() override { return this; }
  bool has_image(std::uint64_t) const override { return false; }
  bool is_presented(std::uint64_t) const override { return false; }
  std::span<const MoviePartTiming> image_items(std::uint64_t) const override { return {}; }
  void capture_field(GuestRam&, std::uint32_t, std::uint32_t) override {}
  void request_movie_frame(std::uint64_t, std::int32_t, std::int32_t, bool) override {}
  void drop_pending_movie_frame() override {}
  void present(std::uint64_t) override {}

  std::vector<MediaReceipt> receipts;

 private:
  static const RealMember& bound(std::string_view name) {
    if (name == kAnimation.logical_name) return kAnimation;
    for (const RealMember& member : kMembers) {
      if (member.logical_name == name) return member;
    }
    throw std::runtime_error("No verified source file mapping for " + std::string(name));
  }
  static const RealMember& effect(const MediaPlanRow& row) {
    if (std::stoul(row.resource_name) != kEffectId) throw std::runtime_error("unknown effect");
    return kEffect;
  }

  const fixtures::SyntheticDisc& disc_;
  SharedDiscImage& image_;
  std::filesystem::path root_;
  std::uint64_t next_generation_ = 1;
  std::map<std::uint64_t, std::map<std::string, std::vector<std::uint8_t>, std::less<>>> files_;
};

class RealMediaTest : public ::testing::Test {
 protected:
  RealMediaTest() {
    fixtures::SyntheticDiscOptions options;
    options.include_known_members = false;
    const auto add = [&](const std::string& member, std::vector<std::uint8_t> bytes) {
      options.extra_members.push_back({member, bytes.size()});
      options.member_content[member] = std::move(bytes);
    };
    for (const RealMember& member : kMembers)
      add(member.member, file_bytes(kMediaDir / member.media));
    add(kEffect.member, file_bytes(kMediaDir / kEffect.media));
    add(kAnimation.member, sab.bytes);
    disc = fixtures::build_synthetic_disc(folder.path() / "disc.iso", options);
    environment.set(kDiscImageVariable, disc.path);

    fixtures::write_media_type_tables(ram(), {});
    ram().store32(0x236114, kDisplayFields[0]);
    ram().store32(0x236118, kDisplayFields[1]);
  }

  GuestRam& ram() { return machine.ram; }
  void request(std::uint32_t descriptor, const std::vector<std::string>& names,
               const std::string& name) {
    fixtures::write_scene_descriptor(ram(), descriptor, names);
    ram().store32(SceneState::at(SceneState::kRequestedDescriptor), descriptor);
    fixtures::write_guest_text(ram(), SceneState::at(SceneState::kRequestedName), name);
  }
  SceneWorkerFields fields() { return worker.lend(services, dispatcher); }
  // Steps the scene worker until the scene is loaded, then completes it.
  void load_and_complete() {
    for (int steps = 0; ram().load32(SceneState::at(SceneState::kLoadPhase)) != 8; ++steps) {
      ASSERT_LT(steps, 8);
      GuestTransaction transaction(ram());
      prepare_scene_assets(ram(), fields());
      // The decoder takes the hand-over at once.
      ram().store32(SceneWorkerWords::kPlaybackHold, 0);
      transaction.commit();
    }
    GuestTransaction transaction(ram());
    complete_scene(ram(), fields());
    transaction.commit();
  }
  std::string real_digest(const std::string& media) {
    return platform::sha256_hex(file_bytes(kMediaDir / media));
  }

  fixtures::ScratchFolder folder;
  fixtures::BuiltSabFile sab = fixtures::SabFileBuilder().frames(3).build();
  fixtures::SyntheticDisc disc;
  fixtures::FakeEnvironment environment;
  SharedDiscImage image{disc.tables, environment};
  fixtures::GuestMachine machine;
  GuestCallDispatcher dispatcher = machine.dispatcher();
  ProbedMediaServices services{disc, image, folder.path()};
  fixtures::SceneWorkerSlots worker;
};

TEST_F(RealMediaTest, StillSceneWithMusicAnimationAndEffectThenMovieScene) {
  request(0x310000, {"still.png", "k1a001.ogg", "12", "walk.sab"}, "still01");
  load_and_complete();
  ASSERT_EQ(services.receipts.size(), 1u);
  EXPECT_EQ(worker.committed_generation, 1u);
  const MediaReceipt& still = services.receipts[0];
  // Rows: the effect, the still, the music, the SAB file.
  ASSERT_EQ(still.items.size(), 4u);
  const MediaReceiptItem& effect = still.items[0];
  EXPECT_EQ(effect.path, "SE/12");
  EXPECT_EQ(effect.source_digest, real_digest("effect.ogg"));
  EXPECT_EQ(effect.audio_frames, 12000u);
  EXPECT_EQ(effect.decoded_bytes, 24000u);
  const MediaReceiptItem& image_item = still.items[1];
  EXPECT_EQ(image_item.path, "GRA/still.png");
  EXPECT_EQ(image_item.size, file_bytes(kMediaDir / "still.png").size());
  EXPECT_EQ(image_item.source_digest, real_digest("still.png"));
  EXPECT_EQ(image_item.source_digest, disc.digest("GRA/STILL/still.png").sha256);
  EXPECT_EQ(image_item.width, 640u);
  EXPECT_EQ(image_item.height, 448);
  EXPECT_EQ(image_item.decoded_bytes, 1'146'880u);
  const MediaReceiptItem& music = still.items[2];
  EXPECT_EQ(music.size, file_bytes(kMediaDir / "music.ogg").size());
  EXPECT_EQ(music.source_digest, real_digest("music.ogg"));
  EXPECT_EQ(music.audio_frames, 48000u);
  EXPECT_EQ(music.decoded_bytes, 48000u * 2 * 2);
  const MediaReceiptItem& animation = still.items[3];
  EXPECT_EQ(animation.frames, 3u);
  EXPECT_EQ(animation.size, sab.size());
  EXPECT_EQ(still.music_names, std::vector<std::string>{"k1a001.ogg"});
  EXPECT_EQ(still.sound_ids, std::vector<std::uint32_t>{kEffectId});
  // The SAB file went to its pool; the resident rows carry the members' real sizes.
  EXPECT_EQ(ram().load32(SabPool::kCount), 1u);
  EXPECT_EQ(ram().load32(0x23B8BC + 4), image_item.size);

  request(0x311000, {"op.pss", "k1a001.ogg"}, "movie01");
  load_and_complete();
  ASSERT_EQ(services.receipts.size(), 2u);
  EXPECT_EQ(worker.committed_generation, 2u);
  const MediaReceiptItem& movie = services.receipts[1].items[0];
  EXPECT_EQ(movie.path, "MOVIE/op.pss");
  EXPECT_EQ(movie.kind, 1u);
  EXPECT_EQ(movie.size, file_bytes(kMediaDir / "movie.pss").size());
  EXPECT_EQ(movie.source_digest, real_digest("movie.pss"));
  EXPECT_EQ(movie.width, 640u);
  EXPECT_EQ(movie.height, 448);
  EXPECT_EQ(movie.frames, 30u);
  EXPECT_GT(movie.decoded_bytes, 1'146'880u);
  EXPECT_EQ(fixtures::read_guest_text(ram(), SceneState::at(SceneState::kCurrentName)), "movie01");
}

}  // namespace
}  // namespace hq7
