// Writes the seed inputs of every harness, made by the test fixture builders and the product's own
// writers: FOLDER/<harness>/<seed>. The folder is made afresh each time.

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "data/checkpoint_digests.h"
#include "data/decoder_identity.h"
#include "data/disc_manifest.h"
#include "disc/disc_layout.h"
#include "fixtures/card_worker_machine.h"
#include "fixtures/choice_task_scene.h"
#include "fixtures/cue_stream_builder.h"
#include "fixtures/effect_parameter_records.h"
#include "fixtures/font_resource_builder.h"
#include "fixtures/media_type_table_builder.h"
#include "fixtures/mpeg_intra_builder.h"
#include "fixtures/namkan_text.h"
#include "fixtures/png_writer.h"
#include "fixtures/record_file_builder.h"
#include "fixtures/sab_file_builder.h"
#include "fixtures/scenario_link_builder.h"
#include "fixtures/scene_pack_builder.h"
#include "fixtures/session_file_builder.h"
#include "fixtures/sound_bank_builder.h"
#include "fixtures/staff_text_builder.h"
#include "fixtures/synthetic_card_builder.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/synthetic_executable.h"
#include "fixtures/time_chart_builder.h"
#include "guest/choice_record.h"
#include "guest/font_records.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/nested_guest_call.h"
#include "persist/card_thread_record.h"
#include "persist/card_volume_file.h"
#include "persist/core_checkpoint.h"
#include "shell/windows_path_cases.h"
#include "translated/save/card_slot_table.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class SeedFolder {
 public:
  explicit SeedFolder(fs::path root) : root_(std::move(root)) {}

  void write(const std::string& harness, const std::string& name, const Bytes& bytes) const {
    fs::create_directories(root_ / harness);
    hq7::fixtures::write_binary_file(root_ / harness / name, bytes);
  }
  void write(const std::string& harness, const std::string& name, std::string_view text) const {
    write(harness, name, Bytes(text.begin(), text.end()));
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

Bytes joined(const Bytes& front, const Bytes& back) {
  Bytes bytes = front;
  bytes.insert(bytes.end(), back.begin(), back.end());
  return bytes;
}

// The extents a layout walk of an image reads, one after the other.
class RecordingReader final : public hq7::DiscExtentReader {
 public:
  explicit RecordingReader(const fs::path& path) : file_(path) {}

  std::uint64_t size() const override { return file_.size(); }
  std::vector<std::uint8_t> read_extent(std::uint64_t offset, std::uint64_t size) override {
    std::vector<std::uint8_t> bytes = file_.read_extent(offset, size);
    read_.insert(read_.end(), bytes.begin(), bytes.end());
    return bytes;
  }
  const Bytes& read() const { return read_; }

 private:
  hq7::DiscImageFile file_;
  Bytes read_;
};

// A manifest holds the members the system knows, and no others.
std::string manifest_text(hq7::data::DiscManifest manifest) {
  std::erase_if(manifest.members, [](const auto& member) {
    for (const hq7::data::KnownDiscMember& known : hq7::data::known_disc_members())
      if (known.path == member.first) return false;
    return true;
  });
  return "# a comment line\r\n" + hq7::data::format_disc_manifest(manifest);
}

// The layout walk, SYSTEM.CNF and the manifest of synthetic discs.
void write_disc_seeds(const SeedFolder& seeds) {
  const fs::path image = seeds.root() / "synthetic.iso";
  struct Disc {
    const char* name;
    hq7::fixtures::SyntheticDiscOptions options;
  };
  std::vector<Disc> discs(3);
  discs[0].name = "synthetic";
  discs[1].name = "archive-only-extras";
  discs[1].options.include_known_members = false;
  discs[2].name = "other-executable";
  discs[2].options.executable_name = "HQZZ_999.01";
  discs[2].options.system_cnf = "BOOT2=cdrom0:\\HQZZ_999.01;1\n\tVER = 2.00\n";
  for (const Disc& disc : discs) {
    const hq7::fixtures::SyntheticDisc built =
        hq7::fixtures::build_synthetic_disc(image, disc.options);
    RecordingReader reader(image);
    hq7::read_disc_layout(reader, [](hq7::DiscStage, std::span<const std::uint8_t>) {});
    seeds.write("disc_layout", disc.name, reader.read());
    const hq7::DiscExtent system_cnf =
        hq7::root_directory_records(
            hq7::DiscImageFile(image).read_extent(built.root_offset, built.root_size))
            .at("SYSTEM.CNF");
    seeds.write("system_cnf", disc.name,
                hq7::DiscImageFile(image).read_extent(system_cnf.offset, system_cnf.size));
    if (disc.options.include_known_members) {
      seeds.write("disc_manifest", disc.name, manifest_text(*built.tables.manifest));
      // The same with media rows: a still, a one-part and a two-part movie.
      hq7::data::DiscManifest manifest = *built.tables.manifest;
      const std::string digest(64, 'c');
      manifest.bindings = {{"MOVIE/a.m2v", "MOVIE/A/a.m2v", digest, 4000},
                           {"MOVIE/b.mmv", "MOVIE/B/b.mmv", digest, 9000},
                           {"MOVIE/c.ipu", "GRA/C/c.ipu", digest, 300}};
      manifest.movies = {{"MOVIE/a.m2v", 0, 1}, {"MOVIE/b.mmv", 1, 2}};
      manifest.movie_formats = {{digest, 0, 4000, 640, 448, 90, 30000, 1001},
                                {digest, 2048, 3000, 640, 448, 131, 30, 1},
                                {digest, 6144, 2856, 640, 448, 12, 30, 1}};
      seeds.write("disc_manifest", std::string(disc.name) + "-media", manifest_text(manifest));
    }
  }
  fs::remove(image);
  seeds.write("system_cnf", "blanks", "  BOOT2 \t=\t cdrom0:\\ABCD_123.45;1  \r\nVMODE = PAL");
}

// Control bytes of the script index harness: arena start offset, 24-bit length, flags.
Bytes arena(std::uint8_t offset, std::uint32_t length) {
  return {offset, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), 0};
}

void write_script_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::ScenarioLinkBuilder;
  using hq7::fixtures::ScrBlockBuilder;
  const Bytes simple = hq7::fixtures::simple_scenario().bytes;
  seeds.write("script_index", "simple", joined(arena(0, 0x10000), simple));
  seeds.write("script_index", "simple-tight", joined(arena(5, 0x800), simple));
  const ScrBlockBuilder first =
      ScrBlockBuilder()
          .label("start", 0)
          .label("_skip", 2)
          .label_in_bucket("stray", 4, hq7::fixtures::label_bucket("start"))
          .label("a", 6)
          .code(Bytes(10, 7));
  const ScrBlockBuilder second = ScrBlockBuilder().label("end_of_all", 1).label("_x", 0);
  const Bytes two_blocks =
      ScenarioLinkBuilder().initial_label("start").block(first).block(second).build().bytes;
  seeds.write("script_index", "two-blocks", joined(arena(63, 0x20000), two_blocks));
}

void write_checkpoint_seeds(const SeedFolder& seeds) {
  hq7::CheckpointIdentity identity;
  identity.executable_identity.fill(0x11);
  identity.assets_identity.fill(0x22);
  identity.abi_revision = 7;
  hq7::GuestRam ram;
  // The first byte asks the harness to patch the CRC in (1) or to leave it as it is (0).
  seeds.write("core_checkpoint", "empty", joined({1}, hq7::build_core_checkpoint(ram, identity)));
  ram.bytes()[0x300010] = 0x42;
  ram.set_manager_address(0x300000);
  ram.set_frame_counter(123456789);
  seeds.write("core_checkpoint", "one-page",
              joined({1}, hq7::build_core_checkpoint(ram, identity)));
  ram.bytes()[0x1FFFFFF] = 1;
  ram.bytes()[0x4000] = 0xFF;
  const Bytes three = hq7::build_core_checkpoint(ram, identity);
  seeds.write("core_checkpoint", "three-pages", joined({1}, three));
  seeds.write("core_checkpoint", "three-pages-as-is", joined({0}, three));
}

void write_card_seeds(const SeedFolder& seeds) {
  hq7::CardFileMap files;
  seeds.write("card_volume", "empty", hq7::serialize_card_volume(files));
  files["BIDEMO-00001x/icon.sys"] = {Bytes(964, 0x5A), 1700000000};
  seeds.write("card_volume", "one", hq7::serialize_card_volume(files));
  files["BIDEMO-00001x/save.dat"] = {Bytes(3000, 0x11), 253402300799};
  files["A/b"] = {Bytes{1}, 0};
  seeds.write("card_volume", "three", hq7::serialize_card_volume(files));
}

// The representative save of every version and a few smaller ones; the control byte 3 asks the
// harness to write the checkpoint's CRC and the trailer in, so that mutations reach the sections.
void write_session_seeds(const SeedFolder& seeds) {
  for (std::uint8_t version = 1; version <= 10; ++version) {
    seeds.write("session_save", "version-" + std::to_string(version),
                joined({3}, hq7::fixtures::version_fixture(version).encode()));
  }
  hq7::fixtures::SessionFile empty = hq7::fixtures::session_file(9);
  empty.guest_words.clear();
  seeds.write("session_save", "no-pages", joined({3}, empty.encode()));
  hq7::fixtures::SessionFile old_movie = hq7::fixtures::version_fixture(2);
  old_movie.scenes[1].final_plan = 1;
  old_movie.movie_part = 1;
  seeds.write("session_save", "old-movie", joined({3}, old_movie.encode()));
}

// Control bytes of the PNG harness: expected width and height, 16 bits each, and the limits
// choice; 253 gives dimensions up to 8192 and 256 KiB of decoded bytes.
Bytes expecting(std::uint16_t width, std::uint16_t height) {
  return {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), 253};
}

void write_png_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::encode_png;
  using hq7::fixtures::gradient_image;
  seeds.write("png_header", "rgba", joined(expecting(3, 2), encode_png(gradient_image(3, 2))));
  seeds.write(
      "png_header", "rgb",
      joined(expecting(5, 4), encode_png(gradient_image(5, 4), hq7::fixtures::PngColour::kRgb)));
  seeds.write("png_header", "wrong-size",
              joined(expecting(2, 3), encode_png(gradient_image(3, 2))));
}

// Control byte 0 puts the resource at its aligned target, 2 two bytes off it.
void write_font_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::FontResourceBuilder;
  const Bytes two_groups = hq7::fixtures::two_group_font().bytes;
  seeds.write("font_resource", "two-groups", joined({0}, two_groups));
  seeds.write("font_resource", "two-groups-unaligned", joined({2}, two_groups));
  seeds.write("font_resource", "padded",
              joined({0}, FontResourceBuilder()
                              .default_size(255)
                              .second_size(12)
                              .group(0, 24, 9)
                              .group(1, 12, 4)
                              .group(0, 16, 1)
                              .total_size(2048)
                              .build()
                              .bytes));
  seeds.write("font_resource", "one-glyph",
              joined({0}, FontResourceBuilder().group(0, 24, 1).payload_size(1).build().bytes));
}

// Each pack behind each control byte: 0 loads alone, 1 places the registry too, 2 and 3 the same
// inside a caller's transaction.
void write_scene_pack_seeds(const SeedFolder& seeds) {
  const std::vector<Bytes> packs = hq7::fixtures::scene_pack_seeds();
  for (std::size_t pack = 0; pack < packs.size(); ++pack) {
    for (std::uint8_t control = 0; control < 4; ++control) {
      seeds.write("scene_pack", "pack" + std::to_string(pack) + "-" + std::to_string(control),
                  joined({control}, packs[pack]));
    }
  }
}

// Control byte 0 loads an endings file, 1 a chapter file; the next byte is the current chapter.
void write_record_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::build_record_file;
  using hq7::fixtures::numbered_records;
  const Bytes three =
      build_record_file({{1, "END_A", "First light"}, {0, "", ""}, {2, "END_B", "Long night"}})
          .bytes;
  seeds.write("record_file", "endings-three", joined({0, 0}, three));
  seeds.write("record_file", "endings-twenty",
              joined({0, 0}, build_record_file(numbered_records(20, "E")).bytes));
  seeds.write("record_file", "chapters-three", joined({1, 2}, three));
  seeds.write("record_file", "chapters-fourteen",
              joined({1, 9}, build_record_file(numbered_records(14, "C")).bytes));
  seeds.write("record_file", "empty", joined({0, 0}, build_record_file({}).bytes));
}

// Control byte 0 gives the chart the whole workspace, 0x13 a workspace three bytes off its
// alignment with room for the pieces behind the file only.
void write_time_chart_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::build_time_chart_file;
  using hq7::fixtures::TimeChartContents;
  const Bytes chart = build_time_chart_file().bytes;
  seeds.write("time_chart", "default", joined({0, 0}, chart));
  seeds.write("time_chart", "tight", joined({0x13, 64}, chart));
  TimeChartContents wide;
  wide.first_records = 0;
  wide.groups = {{1}, {2}, {3}, {1, 1}, {4, 2}, {1, 1, 1}};
  seeds.write("time_chart", "six-groups", joined({0, 0}, build_time_chart_file(wide).bytes));
  TimeChartContents bare;
  bare.titles.clear();
  bare.row_values = 0;
  bare.lists = {};
  seeds.write("time_chart", "bare", joined({0, 0}, build_time_chart_file(bare).bytes));
}

// Charts of rules, cells, marks and targets: the vi4v chart of the synthetic disc, and one with
// more rows, the extra row's records and a cell in every column; each behind its control bytes
// (actor slots and the chart mode, position variable 400, pad bytes and event bits, the label).
// Cues of every payload kind: the sound start of the bytes the routine's notes give, the scene
// command and its end, effects with their records, music and its volume, the pad commands, the
// model offset and its vector, a stray tag, each of the waits, and a cue without an end.
void write_cue_stream_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::CueStreamBuilder;
  const auto cue = [&](const char* name, std::uint8_t control, const CueStreamBuilder& stream) {
    Bytes bytes = {control};
    bytes.insert(bytes.end(), stream.bytes().begin(), stream.bytes().end());
    seeds.write("cue_stream", name, bytes);
  };
  cue("sound-start", 0,
      CueStreamBuilder().raw({0x0C, 0x00, 0x29, 0x00, 0xE9, 0x03, 0x00, 0x00, 0x2F, 0x00, 0x50,
                              0x00, 0x28, 0x00, 0x1E, 0x00, 0x01, 0x00}));
  cue("scene-command", 1, CueStreamBuilder().code(35).string(42, "scene").end());
  const Bytes record = hq7::fixtures::cue_effect_record(17, {2, 0, 4});
  cue("effects", 2,
      CueStreamBuilder()
          .code(8)
          .record(42, record)
          .value16(40, 3)
          .code(11)
          .value32(41, 17)
          .code(10)
          .record(42, record)
          .code(9)
          .record(42, record)
          .end());
  cue("music", 0,
      CueStreamBuilder()
          .code(20)
          .string(39, "theme")
          .value16(47, 80)
          .value16(46, 2)
          .code(23)
          .value16(43, 200)
          .code(22)
          .code(21)
          .value16(43, 5)
          .end());
  cue("pads", 0, CueStreamBuilder().code(25).value32(39, 9).code(27).value32(41, 1).code(26).end());
  cue("model", 4,
      CueStreamBuilder()
          .code(28)
          .string(39, "a")
          .vector(49, 1.0f, -2.0f, 0.5f)
          .string(51, "b")
          .code(32)
          .value16(48, 3)
          .vector(49, 0, 0, 0)
          .end());
  cue("stray-tags", 0, CueStreamBuilder().code(41).code(12).value16(50, 1).code(47).end());
  cue("waits", 2,
      CueStreamBuilder()
          .code(5)
          .code(14)
          .code(4)
          .string(39, "gull.sab")
          .code(13)
          .value16(46, 4)
          .code(15)
          .code(16)
          .value16(44, 0xFFF0)
          .code(17)
          .code(18)
          .code(19)
          .end());
  cue("no-end", 0, CueStreamBuilder().code(29).value16(40, 1).code(36).string(39, "x"));
}

// A card-slot list input: ten slot states, the control byte (allow, one slot alone, repeat), the
// slot to select, eight pad words, then the fourteen 16-bit words of each slot's header.
Bytes card_slot_list_seed(const std::array<std::uint8_t, 10>& states, std::uint8_t control,
                          std::int8_t select, const std::array<std::uint16_t, 8>& pads,
                          const std::array<std::array<std::uint16_t, 14>, 10>& words) {
  Bytes bytes(states.begin(), states.end());
  bytes.push_back(control);
  bytes.push_back(static_cast<std::uint8_t>(select));
  for (const std::uint16_t pad : pads) {
    bytes.push_back(static_cast<std::uint8_t>(pad));
    bytes.push_back(static_cast<std::uint8_t>(pad >> 8));
  }
  for (const auto& slot : words) {
    for (const std::uint16_t value : slot) {
      bytes.push_back(static_cast<std::uint8_t>(value));
      bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
  }
  return bytes;
}

// The card-slot list: a card of ten valid saves scrolled through, a half-filled card with a
// restricted and an unknown slot, and one slot shown alone, their chart words on the vi4v
// chart's rows, columns and labels.
void write_card_slot_list_seeds(const SeedFolder& seeds) {
  std::array<std::array<std::uint16_t, 14>, 10> words{};
  for (std::uint16_t slot = 0; slot < 10; ++slot) {
    for (std::uint16_t j = 0; j < 14; ++j) {
      words[slot][j] = j == 5 ? slot % 4 : j == 6 ? slot % 2 : j == 7 ? 1 : j;
    }
  }
  seeds.write("card_slot_list", "ten-saves",
              card_slot_list_seed({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x05, -1,
                                  {0x0010, 0, 0x0010, 0x0010, 0x0040, 0, 0x2000, 0x4000}, words));
  seeds.write(
      "card_slot_list", "half-filled",
      card_slot_list_seed({2, 1, 3, 7, 2, 4, 1, 0, 2, 2}, 0x04, 2,
                          {0x0040, 0x0040, 0x0040, 0x0010, 0x2010, 0, 0x2000, 0x4400}, words));
  seeds.write("card_slot_list", "one-slot",
              card_slot_list_seed({1, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 0x03, 0,
                                  {0x2000, 0x4000, 0, 0, 0, 0, 0, 0}, words));
}

void write_chart_ports_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::build_time_chart_file;
  using hq7::fixtures::ChartCellEntry;
  using hq7::fixtures::TimeChartContents;
  const auto label = [](const std::string& name) {
    Bytes bytes(name.begin(), name.end());
    bytes.resize(8, 0);
    return bytes;
  };
  TimeChartContents menu;
  menu.semantics = hq7::fixtures::menu_chart_semantics();
  const Bytes chart = build_time_chart_file(menu).bytes;
  Bytes head = {0x03, 1, 0x02, 0x04, 0x10, 0x06};
  const Bytes target = label(hq7::fixtures::kChartTargetLabel);
  head.insert(head.end(), target.begin(), target.end());
  seeds.write("chart_ports", "menu-chart", joined(head, chart));
  TimeChartContents wide = menu;
  wide.semantics->times.resize(14, {9, 30});
  for (std::size_t c = 1; c < 4; ++c) {
    wide.semantics->lists[c] = {ChartCellEntry{
        {}, {{static_cast<std::int16_t>(3 + c), 0, 1, static_cast<std::uint16_t>(c), 2}}}};
  }
  wide.semantics->extra_cells[0] = {0, 0, 2, 1, 1};
  Bytes wide_head = {0x1F, 99, 0x40, 0x10, 0x80, 0xFF};
  const Bytes none = label("vchart2");
  wide_head.insert(wide_head.end(), none.begin(), none.end());
  seeds.write("chart_ports", "wide-chart", joined(wide_head, build_time_chart_file(wide).bytes));
}

// The whole member and a few small texts: the first head placed twice, a wrap past fifteen
// characters, row breaks between line ends of each kind, an end byte in the middle and a head met
// again after its group.
void write_name_grid_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::NamkanText;
  using LineEnd = NamkanText::LineEnd;
  seeds.write("name_grid", "whole-member", NamkanText::whole_member());
  seeds.write("name_grid", "first-head-twice",
              NamkanText().characters(1, 9).head(0).characters(2, 1).bytes());
  seeds.write(
      "name_grid", "wrap",
      NamkanText().head(0).characters(1).head(1).characters(15).head(2).characters(2).bytes());
  seeds.write("name_grid", "row-breaks",
              NamkanText()
                  .head(0)
                  .line_end(LineEnd::kCrLf)
                  .row_break()
                  .line_end(LineEnd::kCr)
                  .characters(1, 1)
                  .line_end(LineEnd::kLf)
                  .characters(1, 2)
                  .row_break(1)
                  .characters(2, 3)
                  .bytes());
  seeds.write("name_grid", "end-byte",
              NamkanText().head(0).characters(3).end_of_text().head(1).characters(3).bytes());
  seeds.write(
      "name_grid", "repeated-head",
      NamkanText().head(0).characters(2).head(1).characters(1).head(0).characters(2).bytes());
}

// Choices of the game's own as the scene writes them: the point, the flag byte (the choice
// handler's entry kept), the task, the pool's capacity and used count and its records. Three
// options hit on each; one of ten options with a wrapped second row; one with an empty range.
void write_choice_hit_test_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::ChoiceSceneOption;
  using hq7::fixtures::ChoiceTaskScene;
  constexpr std::uint32_t kManager = 0x300100;
  const auto seed = [&](const std::string& name, std::int16_t x, std::int16_t y,
                        const std::vector<ChoiceSceneOption>& options) {
    hq7::GuestRam ram;
    ram.store32(kManager + 60, 0x300B80);
    ChoiceTaskScene::place(ram, kManager, options);
    Bytes bytes = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                   static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8), 1};
    const auto add = [&](std::uint32_t address, std::uint32_t size) {
      bytes.insert(bytes.end(), ram.bytes().begin() + address,
                   ram.bytes().begin() + address + size);
    };
    add(ChoiceTaskScene::kTask, hq7::ChoiceRecord::kSize);
    add(ChoiceTaskScene::kGlyphPool, 8);
    add(ChoiceTaskScene::kGlyphs,
        hq7::GlyphRecord::kSize * ram.load32(ChoiceTaskScene::kGlyphPool + 4));
    seeds.write("choice_hit_test", name, bytes);
  };
  seed("three", 150, 270,
       {{100, 200, {{100, 200, 200, 224}}, 0, 0},
        {100, 260, {{100, 260, 160, 284}, {160, 260, 220, 284}}, 0, 0},
        {100, 300, {{100, 300, 300, 324}}, 0, 0}});
  std::vector<ChoiceSceneOption> ten;
  for (std::int32_t i = 0; i < 10; ++i) {
    ten.push_back(
        {40, 40 * i, {{40, 40 * i, 400, 40 * i + 18}, {40, 40 * i + 20, 90, 40 * i + 38}}, 0, 0});
  }
  seed("ten-wrapped", 60, 40 * 9 + 25, ten);
  seed("empty-range", 150, 210, {{100, 200, {}, 0, 0}, {100, 260, {{0, 0, 640, 448}}, 0, 0}});
}

// The decoder identity, the checkpoint digests, the still and music checks, program streams and
// movie members.
void write_decoder_seeds(const SeedFolder& seeds) {
  seeds.write(
      "decoder_identity", "identity",
      hq7::data::format_decoder_identity({hq7::data::kDecoderProgramSize, std::string(64, 'a')}));
  seeds.write("decoder_identity", "crlf",
              "hq7-decoder-identity 1\r\ndecoder " + std::string(64, '0') + " 87638016\r\n");
  hq7::data::CheckpointDigests checkpoints;
  checkpoints.digests[hq7::data::kAutosaveRetryCheckpoint] = std::string(64, 'a');
  seeds.write("checkpoint_digests", "retry", hq7::data::format_checkpoint_digests(checkpoints));
  seeds.write("checkpoint_digests", "crlf",
              "hq7-checkpoint-digests 1\r\ncheckpoint a-1 " + std::string(64, '0') + "\r\n");

  using hq7::fixtures::IpuStillBuilder;
  using hq7::fixtures::M2vBuilder;
  seeds.write("media_headers", "still-16", joined({0}, IpuStillBuilder().size(16, 16).build()));
  seeds.write("media_headers", "still-64x32", joined({0}, IpuStillBuilder().size(64, 32).build()));
  // An Ogg page that carries the identification packet of 2 channels at 48 kHz.
  Bytes ogg = {'O', 'g', 'g', 'S', 0,   2, 0, 0, 0, 0, 0,    0,    0,  0, 0,
               0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0,    1,    30, 1, 'v',
               'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 2, 0x80, 0xBB, 0,  0};
  ogg.resize(80, 0);
  seeds.write("media_headers", "ogg-stereo", joined({1}, ogg));

  const Bytes video = M2vBuilder().size(32, 32).frames(3).build();
  std::vector<std::int16_t> pcm(512);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i * 31);
  seeds.write("pss_stream", "video-only", hq7::fixtures::PssBuilder(video).build().bytes);
  seeds.write("pss_stream", "with-sound",
              hq7::fixtures::PssBuilder(video)
                  .sound(hq7::fixtures::pss_sound_payload(pcm))
                  .chunk(200, 300)
                  .build()
                  .bytes);
  seeds.write("movie_stream", "m2v", M2vBuilder().size(32, 32).frames(4).ntsc_rate(true).build());
  seeds.write("movie_stream", "mmv",
              hq7::fixtures::build_mmv(video, M2vBuilder().size(16, 16).frames(2).build()).bytes);
}

// The control byte chooses the copies grouped (bits 0-1), the clock step (bits 2-3) and the
// queue flags (bits 4-5).
void write_sab_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::SabFileBuilder;
  using hq7::fixtures::SabFrameLayout;
  seeds.write("sab_file", "one-frame", joined({0x00}, SabFileBuilder().build().bytes));
  const Bytes three =
      SabFileBuilder()
          .frame({})
          .frame(
              {.x = 640, .y = 448, .width = 40, .height = 20, .mask_selector = 3, .alpha_shift = 1})
          .frame({.x = 5, .y = 7, .width = 33, .height = 9, .mask_selector = 1})
          .build()
          .bytes;
  seeds.write("sab_file", "three-frames", joined({0x07}, three));
  seeds.write(
      "sab_file", "looping",
      joined({0x1B}, SabFileBuilder().loop(1).frames(12, {.width = 8, .height = 8}).build().bytes));
  seeds.write(
      "sab_file", "shift-7",
      joined(
          {0x22},
          SabFileBuilder().downsample_word(6).frame({.width = 128, .height = 256}).build().bytes));
  seeds.write(
      "sab_file", "far-header",
      joined({0x3D}, SabFileBuilder().header_offset(300).frames(2).total_size(9000).build().bytes));
}

// The control byte sets placeholders (bit 0), the refresh flag (bit 1) and the retained pool's
// count (bits 2-7, modulo 18); then the descriptor's length, the descriptor and the table window.
// The first control byte chooses EFFECT_ON (0, with an EFFECT_CHANGE after it when bit 7 is
// set), EFFECT_CHANGE (1) or EFFECT_OFF (2); the second the told length (0: the record's own).
void write_effect_record_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::effect_id_record;
  using hq7::fixtures::effect_record;
  seeds.write("effect_records", "flash", joined({0, 0}, effect_record(0, {2, 1, 4, 255, 0, 0})));
  seeds.write("effect_records", "flash-with-peak",
              joined({0, 0}, effect_record(1, {0, 3, 2, 10, 20, 30, 200})));
  seeds.write("effect_records", "tint-changed",
              joined({0x80, 0}, effect_record(2, {4, 100, 128, 200})));
  seeds.write("effect_records", "tint-curve",
              joined({0, 0}, effect_record(3, {1, 2, 3, 40, 60, 5})));
  seeds.write("effect_records", "mesh", joined({0, 0}, effect_record(4, {2, 200, 100, 128, 0})));
  seeds.write("effect_records", "particles", joined({0, 0}, effect_record(5, {3, -2})));
  seeds.write("effect_records", "expandband", joined({0, 0}, effect_record(6, {1})));
  seeds.write("effect_records", "no-effect", joined({0, 0}, effect_record(7, {})));
  seeds.write("effect_records", "short", joined({0, 4}, effect_record(0, {})));
  seeds.write("effect_records", "change", joined({1, 0}, effect_record(2, {0, 1, 2, 3})));
  seeds.write("effect_records", "off", joined({2, 0}, effect_id_record(0)));
}

void write_media_plan_seeds(const SeedFolder& seeds) {
  constexpr std::uint32_t kWindow = 0x22ACC8;
  constexpr std::uint32_t kWindowBytes = 0xA00;
  constexpr std::uint32_t kDescriptor = 0x310000;
  const auto seed = [&](const std::string& name, std::uint8_t control,
                        const std::vector<std::string>& names) {
    hq7::GuestRam ram;
    hq7::fixtures::MediaTypeTableLayout layout;
    layout.strings = 0x22B4E0;
    hq7::fixtures::write_media_type_tables(ram, layout);
    const std::uint32_t end = hq7::fixtures::write_scene_descriptor(ram, kDescriptor, names);
    const std::uint32_t length = end - kDescriptor;
    Bytes bytes = {control, static_cast<std::uint8_t>(length),
                   static_cast<std::uint8_t>(length >> 8)};
    const auto guest = ram.bytes();
    bytes.insert(bytes.end(), guest.begin() + kDescriptor, guest.begin() + end);
    bytes.insert(bytes.end(), guest.begin() + kWindow, guest.begin() + kWindow + kWindowBytes);
    seeds.write("media_plan", name, bytes);
  };
  seed("still-scene", 0x00, {"a.png", "k1a001.ogg", "12", "walk.sab"});
  seed("movies", 0x08, {"m.mmv", "m.ipu", "v.m2v", "s.pss", "1001", "1003"});
  seed("fallback", 0x01, {"hol.png", "x.tm2", "a.b.ogg"});
  seed("refresh", 0x02, {"a.png"});
}

// Every root the path grammar's test reads, and broken text behind a drive; the untranslated keys'
// line ends.
void write_shell_seeds(const SeedFolder& seeds) {
  int index = 0;
  for (const hq7::shell_cases::WindowsPathCase& path : hq7::shell_cases::kWindowsPaths)
    seeds.write("last_disc_path", "path-" + std::to_string(index++), path.utf8);
  seeds.write("missing_texts", "crlf", "0x1A2B:3\r\n0x1A2B:4\r\nname:7\r\n");
  seeds.write("missing_texts", "mixed", std::string_view("a\n\nb\rc\r\r\n\0d", 11));
  seeds.write("last_disc_path", "broken", std::string_view("C:\\\xC3\xF0\x9F\x98\0.iso", 12));
}

// A glyph of the story text harness: its place (0 the scenario, 1 the names and options), source
// offset, code (drawn as it is), kind, sprite record, x, y, width, height, mark and inserting byte.
Bytes lookup_glyph(std::uint8_t place, std::uint16_t source, std::uint16_t code,
                   std::uint8_t kind = 0, std::uint8_t node = 0, std::int8_t mark = -1,
                   std::uint16_t inserting = 0) {
  const auto lo = [](std::uint32_t v) { return static_cast<std::uint8_t>(v); };
  const auto hi = [](std::uint32_t v) { return static_cast<std::uint8_t>(v >> 8); };
  return {place,
          lo(source),
          hi(source),
          lo(code),
          hi(code),
          lo(code),
          hi(code),
          kind,
          node,
          100,
          0,
          200,
          0,
          12,
          24,
          static_cast<std::uint8_t>(mark),
          lo(inserting),
          hi(inserting)};
}

Bytes lookup_input(std::uint8_t language, std::uint8_t controls, const std::vector<Bytes>& glyphs) {
  Bytes input = {language, controls, static_cast<std::uint8_t>(glyphs.size())};
  for (const Bytes& glyph : glyphs) input.insert(input.end(), glyph.begin(), glyph.end());
  return input;
}

// The texts of the harness's tables, typed out, shown again, vouched for by their check, beside
// player names and option labels, in each language.
void write_story_text_seeds(const SeedFolder& seeds) {
  std::vector<Bytes> six;
  for (std::uint16_t i = 0; i < 6; ++i)
    six.push_back(lookup_glyph(0, 0x101 + 2 * i, 0x82A0 + 2 * i, 0, static_cast<std::uint8_t>(i)));
  std::vector<Bytes> partly(six.begin(), six.begin() + 4);
  std::vector<Bytes> mixed = six;
  for (std::uint16_t i = 0; i < 6; ++i)
    mixed.push_back(
        lookup_glyph(0, 0x201 + 2 * i, 0x82B4 + 2 * i, 0, static_cast<std::uint8_t>(6 + i)));
  mixed.push_back(lookup_glyph(0, 0x20D, 0x82C0, 1));
  for (std::uint16_t i = 0; i < 3; ++i)
    mixed.push_back(lookup_glyph(0, 0x301 + 2 * i, 0x82C8 + 2 * i));
  mixed.push_back(lookup_glyph(0, 0x401, 0x81A0, 0, 20, 4));
  mixed.push_back(lookup_glyph(0, 0x403, 0x82DC));
  std::vector<Bytes> names = six;
  names.push_back(lookup_glyph(1, 0x1435, 0x82A0));
  names.push_back(lookup_glyph(1, 0x1835, 0x82A2, 0, 30, -1, 0x501));
  names.push_back(lookup_glyph(0, 0x511, 0x82F0));
  names.push_back(lookup_glyph(1, 0x3809, 0x8261));
  names.push_back(lookup_glyph(0, 0x1001, 0x8250));
  names.push_back(lookup_glyph(2, 0xD000, 0x8250));
  for (std::uint8_t language = 0; language < 3; ++language) {
    const std::string suffix = "-" + std::to_string(language);
    seeds.write("story_text_lookup", "typed" + suffix, lookup_input(language, 0, six));
    seeds.write("story_text_lookup", "partly" + suffix, lookup_input(language, 0, partly));
    seeds.write("story_text_lookup", "mixed" + suffix, lookup_input(language, 4, mixed));
    seeds.write("story_text_lookup", "names" + suffix, lookup_input(language, 3, names));
  }
}

// Sprites of a cell panel over the first texture bytes: a whole 16 x 16 texture, a mirrored one,
// one half off the stage.
void write_panel_seeds(const SeedFolder& seeds) {
  const auto word = [](Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto corner = [](std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(0x6C00 + 16 * x) | static_cast<std::uint32_t>(0x7900 + 8 * y)
                                                             << 16;
  };
  const auto sprite = [&](Bytes& bytes, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                          std::int32_t y1, std::uint32_t uv1) {
    word(bytes, 0x1AC0000);
    word(bytes, 16);
    word(bytes, 16);
    word(bytes, corner(x0, y0));
    word(bytes, corner(x1, y1));
    word(bytes, 0);
    word(bytes, uv1);
    word(bytes, 0x80808080);
    word(bytes, 0xFFFFFFFF);
  };
  Bytes three = {1, 3, 0};
  sprite(three, 10, 10, 42, 42, 256 | 256u << 16);
  sprite(three, 100, 50, 60, 90, 256 | 256u << 16);
  sprite(three, 630, 440, 660, 470, 128 | 128u << 16);
  Bytes texels(16 * 16 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7);
  seeds.write("saved_panel_textures", "memory-panel", joined(three, texels));
  three[0] = 2;
  seeds.write("saved_panel_textures", "culprit-panel", joined(three, texels));
  seeds.write("saved_panel_textures", "too-many", Bytes{1, 0x01, 0x01});
}

// The panel files' calls: the reservations and a load, a texture and two sprites, the readers
// over them, on the memory panel and on the culprit panel.
void write_panel_file_seeds(const SeedFolder& seeds) {
  const auto word = [](Bytes& bytes, std::uint32_t value, int n = 4) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto name = [](Bytes& bytes, const std::string& text) {
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  };
  const auto file_call = [&](Bytes& bytes, std::uint8_t routine, std::uint8_t kind,
                             std::uint32_t member_size, const std::string& a0,
                             const std::string& a1) {
    bytes.insert(bytes.end(), {0, routine, kind});
    word(bytes, member_size, 3);
    name(bytes, a0);
    name(bytes, a1);
  };
  for (const std::uint8_t panel : {1, 2}) {
    Bytes bytes = {panel};
    file_call(bytes, 0, 0, 0, "xxpnh0.dum", "");
    file_call(bytes, 0, 1, 4096, "PANEL/memory02.dat", "");
    file_call(bytes, 1, 0x12, 512, "xxpnh0.dum", "PANEL/hsil_01.dat");
    file_call(bytes, 2, 0, 0, "PANEL/hsil_01.dat", "");
    file_call(bytes, 3, 0, 0, "PANEL/none.dat", "");
    bytes.push_back(1);
    word(bytes, 0x1AC0000);
    bytes.push_back(0);
    word(bytes, 64, 2);
    word(bytes, 32, 2);
    for (const std::uint32_t packet : {0x1000u, 0x1100u}) {
      bytes.push_back(2);
      word(bytes, packet, 3);
      word(bytes, 3);
    }
    bytes.push_back(4);
    bytes.push_back(panel == 1 ? 5 : 1);  // the fade word
    word(bytes, 128);
    bytes.push_back(3);
    word(bytes, 20, 2);
    word(bytes, 20, 2);
    seeds.write("panel_files", panel == 1 ? "memory-panel" : "culprit-panel", bytes);
  }
}

// Staff texts: the synthetic disc's member, every command with and without its number, a comment
// after a command, a yen sign that continues a slot, more lines than slots, and the end command.
void write_staff_text_seeds(const SeedFolder& seeds) {
  const auto keyword = [](std::size_t i) {
    return std::string(hq7::fixtures::SyntheticExecutable::kStaffKeywordTexts[i]);
  };
  seeds.write("staff_text", "member",
              hq7::fixtures::build_staff_text({"di4 staff", "Director", "Music", "Script"}).bytes);
  std::string commands;
  for (std::size_t i = 0; i < 9; ++i) {
    if (i == 4) continue;
    commands += keyword(i) + " " + std::to_string(10 + i) + "\n" + keyword(i) + "\nLine\n";
  }
  seeds.write("staff_text", "commands", commands);
  seeds.write("staff_text", "comment", keyword(0) + " 24 # Director\nMusic\n");
  seeds.write("staff_text", "continued", std::string("Dire\x81\x8Fxx\nctor\nMusic\n"));
  std::string lines = keyword(1) + " 4000\n" + keyword(0) + " 0\n" + keyword(2) + " 8\n";
  for (int i = 0; i < 15; ++i) lines += "L" + std::string(1, static_cast<char>('a' + i)) + "\n";
  seeds.write("staff_text", "fifteen-lines", lines);
  seeds.write("staff_text", "end", "Director\n" + keyword(4) + "\nMusic\n");
}

// Page 1 (two sprites) over textures 0 (8-bit) and 2 (4-bit) of 32 x 16, and page 0.
void write_chapter_seeds(const SeedFolder& seeds) {
  const auto word = [](Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto textures = [&](Bytes& bytes) {
    for (const std::uint8_t format : {0x13, 0x14, 0x13, 0x14, 0x13}) {
      bytes.push_back(format);
      word(bytes, 32);
      word(bytes, 16);
      bytes.push_back(1);
    }
  };
  const auto sprite = [&](Bytes& bytes, std::uint32_t number, std::uint32_t x, std::uint32_t y) {
    for (const std::uint32_t value : {number, x, y, 64u, 32u, 0u, 0u, 32u, 16u, 0x80808080u})
      word(bytes, value);
  };
  Bytes page1 = {1};
  textures(page1);
  sprite(page1, 0, 100, 50);
  sprite(page1, 2, 600, 430);
  seeds.write("chapter_textures", "page-1", page1);
  Bytes page0 = {0};
  textures(page0);
  sprite(page0, 4, 0, 0);
  sprite(page0, 9, 320, 200);
  sprite(page0, 10, 10, 400);
  seeds.write("chapter_textures", "page-0", page0);
}

}  // namespace

// The save files that card worker A writes on the card machine, as the card round trip leaves
// them on the card: a new game's, and a whole record written again over it.
void write_card_record_seeds(const SeedFolder& seeds) {
  using hq7::SaveModuleWords;
  using Machine = hq7::fixtures::CardWorkerMachine;
  constexpr std::uint32_t kBuffer0 = 0x1380000;
  constexpr std::uint32_t kSlot = 3;
  Machine machine;
  hq7::GuestRam& ram = machine.ram();
  ram.store32(SaveModuleWords::kInstalledProgram, 2);
  ram.store32(SaveModuleWords::kProgramKind, 2);
  machine.card.volume().set_icon("vi4v.ico", Bytes(61288, 0x21));
  const std::string file = hq7::fixtures::SyntheticCard::directory_name(2, kSlot + 1) + "/GAMEF1";
  for (const auto& [name, new_game, code] :
       {std::tuple<const char*, bool, std::uint32_t>{"new-game", true, 2},
        std::tuple<const char*, bool, std::uint32_t>{"whole-record", false, 3}}) {
    hq7::fixtures::write_save_record(ram, kBuffer0, new_game, 0x21);
    machine.post({.code = code, .slot = kSlot, .copy = 1});
    if (machine.run_request() < 0) throw std::runtime_error("worker A did not write the seed");
    const hq7::CardFile* written = machine.card.volume().find_file(file);
    if (written == nullptr) throw std::runtime_error("worker A wrote no seed file");
    seeds.write("card_record", name, written->bytes);
  }
}

// The card-slot list over the slot table that worker B's scan reads from the fixture card: valid
// saves (one with both copies), a short and a long directory, a save of another name and one
// without its save file; the slot states and the low halves of each header's fourteen words as
// the scan left them, scrolled through with the list allowed, and chosen from without.
void write_card_slot_list_card_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::CardSave;
  using Table = hq7::CardSlotTable;
  constexpr std::uint32_t kCopy = 0x1E4ADB0;
  hq7::fixtures::CardWorkerMachine machine;
  hq7::GuestRam& ram = machine.ram();
  ram.store32(hq7::SaveModuleWords::kProgramKind, 1);
  machine.card.add_save({.slot = 0});
  machine.card.add_save({.slot = 1, .kind = CardSave::kShort});
  machine.card.add_save({.slot = 2, .copies = {1, 2}});
  machine.card.add_save({.slot = 4, .kind = CardSave::kForeignHeader});
  machine.card.add_save({.slot = 5, .kind = CardSave::kNoSaveFile});
  machine.card.add_save({.slot = 7, .kind = CardSave::kLong});
  machine.card.add_save({.slot = 9});
  machine.threads.emplace(machine.table(), machine.resume_points, machine.save.machine.parts);
  for (int pass = 0; ram.load32(kCopy + Table::kStatus) != Table::kRead; ++pass) {
    if (pass == 200) throw std::runtime_error("the scan of the fixture card did not end");
    hq7::GuestTransaction transaction(ram);
    hq7::NestedGuestCall(machine.save.dispatcher(), ram, 0x107518, kCopy, 0, 0, 0,
                         &machine.services);
    machine.threads->run(ram, machine.card.volume(), hq7::kCardWorkerB.entry);
    transaction.commit();
  }
  std::array<std::uint8_t, 10> states{};
  std::array<std::array<std::uint16_t, 14>, 10> words{};
  for (std::uint32_t slot = 0; slot < 10; ++slot) {
    states[slot] = static_cast<std::uint8_t>(ram.load32(Table::slot_state(kCopy, slot)));
    for (std::uint32_t j = 0; j < 14; ++j) {
      words[slot][j] =
          static_cast<std::uint16_t>(ram.load32(Table::header(kCopy, slot) + 184 + 4 * j));
    }
  }
  seeds.write("card_slot_list", "fixture-card",
              card_slot_list_seed(states, 0x05, -1,
                                  {0x0010, 0x0010, 0x0040, 0, 0x0010, 0, 0x2000, 0x4000}, words));
  seeds.write(
      "card_slot_list", "fixture-card-refused",
      card_slot_list_seed(states, 0x04, 4,
                          {0x0040, 0x0040, 0x0010, 0x2000, 0x0010, 0x2000, 0x4400, 0}, words));
}

// A sound bank in the harness's form: the effect id, the music record to look up, the index's
// length, the index's records and the bank's data behind its index.
Bytes sound_bank_seed(std::uint32_t id, std::uint8_t music_record, const Bytes& bank,
                      std::size_t records) {
  const std::size_t index = records * 56;
  Bytes seed = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), music_record,
                static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8)};
  seed.insert(seed.end(), bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(index));
  if (bank.size() > 0xE000) seed.insert(seed.end(), bank.begin() + 0xE000, bank.end());
  return seed;
}

void write_sound_bank_seeds(const SeedFolder& seeds) {
  using hq7::fixtures::encode_filter0;
  using hq7::fixtures::SoundBankBuilder;
  using hq7::fixtures::SyntheticSound;
  const auto effects = [] {
    SoundBankBuilder bank;
    bank.encoded(1, SyntheticSound::effect_samples(1))
        .effect(6,
                {encode_filter0(SyntheticSound::effect_samples(6)),
                 encode_filter0(SyntheticSound::effect_samples(6, 1))},
                0x80)
        .effect(7, {encode_filter0(SyntheticSound::effect_samples(7), 1)}, 0x10, 0x0302);
    return bank;
  };
  seeds.write("sound_banks", "one-channel", sound_bank_seed(1, 0, effects().build(), 3));
  seeds.write("sound_banks", "stereo", sound_bank_seed(6, 1, effects().build(), 3));
  seeds.write("sound_banks", "looping", sound_bank_seed(7, 2, effects().build(), 3));
  const Bytes music = SyntheticSound::music_bank()
                          .record({.name = "abcdefghijklmn", .flags = 0x30, .loop_end = 9})
                          .build();
  seeds.write("sound_banks", "music", sound_bank_seed(0, 1, music, 2));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: hq7_fuzz_seeds FOLDER\n";
    return 2;
  }
  try {
    const SeedFolder seeds{fs::path(argv[1])};
    fs::remove_all(seeds.root());
    fs::create_directories(seeds.root());
    write_disc_seeds(seeds);
    write_script_seeds(seeds);
    write_checkpoint_seeds(seeds);
    write_card_seeds(seeds);
    write_card_record_seeds(seeds);
    write_session_seeds(seeds);
    write_png_seeds(seeds);
    write_font_seeds(seeds);
    write_scene_pack_seeds(seeds);
    write_record_seeds(seeds);
    write_time_chart_seeds(seeds);
    write_chart_ports_seeds(seeds);
    write_cue_stream_seeds(seeds);
    write_card_slot_list_seeds(seeds);
    write_card_slot_list_card_seeds(seeds);
    write_name_grid_seeds(seeds);
    write_sab_seeds(seeds);
    write_effect_record_seeds(seeds);
    write_media_plan_seeds(seeds);
    write_decoder_seeds(seeds);
    write_shell_seeds(seeds);
    write_story_text_seeds(seeds);
    write_panel_seeds(seeds);
    write_panel_file_seeds(seeds);
    write_chapter_seeds(seeds);
    write_sound_bank_seeds(seeds);
    write_choice_hit_test_seeds(seeds);
    write_staff_text_seeds(seeds);
  } catch (const std::exception& error) {
    std::cerr << "hq7_fuzz_seeds: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
