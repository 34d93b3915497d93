/*
 * Checks that the subsystem folders below src depend on each other only as their layers allow. The
 * CMake list files supply the layer order, the libraries and their links; the quoted includes of
 * the sources are then held against that graph. The steps build on each other: order, subsystems,
 * layers, filtered dependencies, then the two checks. Rule violations are collected as faults so
 * that one run shows them all, while a file that can't be read or parsed throws and ends the run.
 */
#include "layer_check/layer_check.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "layer_check/cmake_commands.h"
#include "layer_check/include_directives.h"

namespace hq7::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListFile = "CMakeLists.txt";
// Compared exactly, including case, so a file with another extension is never scanned for
// includes.
constexpr std::array<std::string_view, 11> kSourceExtensions = {
    ".h", ".hh", ".hpp", ".hxx", ".inc", ".inl", ".ipp", ".c", ".cc", ".cpp", ".cxx"};

// A link as the list file writes it. At first this can hold any argument, even a keyword such as
// PUBLIC; after resolve_dependencies only other subsystems' libraries remain.
struct Dependency {
  std::string library;
  int line = 0;
};

struct Subsystem {
  std::string folder;     // below src, '/'-separated
  std::string library;    // hq7_<name>
  std::string list_file;  // from the root
  int line = 0;           // of the declaration
  // Position in the layer order, 0 being the lowest. Empty when the top folder is not listed
  // there, and then no comparison finds this subsystem earlier or later than another.
  std::optional<std::size_t> layer;
  std::vector<Dependency> depends;
  std::set<std::size_t> reaches;  // every subsystem it depends on, directly or through others
};

// The shown name is the path from the root that messages use, so reports don't depend on where the
// checkout lies.
std::string read_text(const fs::path& path, const std::string& shown) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + shown);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

std::vector<CmakeCommand> read_list_file(const fs::path& path, const std::string& shown) {
  const std::string text = read_text(path, shown);
  try {
    return parse_cmake_commands(text);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(shown + ": " + error.what());
  }
}

// A command's arguments after the first, which names what it sets or declares.
std::span<const CmakeArgument> after_first(const CmakeCommand& command) {
  // Needs at least one argument, so callers skip empty commands first. The span points into the
  // command and must not outlive it.
  return std::span<const CmakeArgument>(command.arguments).subspan(1);
}

// "media/video" gives "media"; without a slash find returns npos and the whole name is kept.
std::string top_folder(const std::string& folder) { return folder.substr(0, folder.find('/')); }

// The slash test keeps "media2/a.cpp" out of "media". A path equal to the folder does not lie in
// it.
bool lies_in(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// Subsystems refer to each other by their index in subsystems_, which is only appended to while
// the folders are read, so an index stays valid for the whole run.
class LayerChecker {
 public:
  explicit LayerChecker(const fs::path& root) : src_(root / "src") {}

  LayerCheckReport run() {
    read_layer_order();
    read_subsystems();
    place_in_layers();
    resolve_dependencies();
    check_dependencies();
    check_includes();
    report_.subsystems = subsystems_.size();
    // Moves the report out, so a checker serves for one run.
    return std::move(report_);
  }

 private:
  void fault(const std::string& where, int line, const std::string& what) {
    report_.faults.push_back(where + ":" + std::to_string(line) + ": " + what);
  }

  void read_layer_order() {
    const std::string shown = "src/" + std::string(kListFile);
    // Optional, to tell a variable that is never set, which is an error, from one set to an empty
    // list. The Windows list may be missing.
    std::optional<std::vector<std::string>> portable;
    std::vector<std::string> windows;
    for (const CmakeCommand& command : read_list_file(src_ / kListFile, shown)) {
      // The argument test also protects front() below, as set() without arguments parses as a
      // command.
      if (command.name != "set" || command.arguments.empty()) continue;
      std::vector<std::string> folders;
      for (const CmakeArgument& argument : after_first(command)) folders.push_back(argument.text);
      const std::string& variable = command.arguments.front().text;
      if (variable == "HQ7_PORTABLE_SUBSYSTEMS") portable = std::move(folders);
      if (variable == "HQ7_WINDOWS_SUBSYSTEMS") windows = std::move(folders);
    }
    if (!portable) throw std::runtime_error(shown + ": sets no HQ7_PORTABLE_SUBSYSTEMS");
    order_ = std::move(*portable);
    // Windows folders come after the portable ones, so they are later layers. With portable "data
    // disc" and Windows "media", the layers are 0, 1 and 2, and disc may use data but not media.
    order_.insert(order_.end(), windows.begin(), windows.end());
  }

  // Every folder below src whose list file declares a subsystem library, in path order.
  void read_subsystems() {
    std::vector<std::string> folders;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src_)) {
      if (!entry.is_regular_file() || entry.path().filename() != kListFile) continue;
      const std::string folder =
          entry.path().parent_path().lexically_relative(src_).generic_string();
      // "." is the list file of src itself, which holds the order and is read separately.
      if (folder != ".") folders.push_back(folder);
    }
    // Directory iteration has no fixed order. Sorting keeps reports the same between runs and
    // decides which of two folders declaring one library gets the fault: the later path.
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) read_folder(folder);
  }

  void read_folder(const std::string& folder) {
    const std::string list_file = "src/" + folder + "/" + std::string(kListFile);
    // Index of this folder's library once it is declared. Link commands before the declaration are
    // passed over, because there is no subsystem yet to add them to.
    std::optional<std::size_t> own;
    for (const CmakeCommand& command : read_list_file(src_ / folder / kListFile, list_file)) {
      if (command.arguments.empty()) continue;
      const bool declares =
          command.name == "hq7_subsystem" || command.name == "hq7_subsystem_folder";
      if (declares) {
        const std::string library = "hq7_" + command.arguments.front().text;
        // Declaring the same library again is accepted, as the branches of an if() block all
        // appear here; each call adds its dependencies to the one entry.
        if (own && subsystems_[*own].library != library) {
          fault(list_file, command.line,
                "declares " + library + " beside " + subsystems_[*own].library +
                    "; a folder holds one subsystem library");
          continue;
        }
        if (!own) own = declare(folder, library, list_file, command.line);
        // The library belongs to another folder, so the rest of this list file is left unread
        // rather than credited to that subsystem.
        if (!own) return;
        add_declared_depends(subsystems_[*own], command);
      } else if (command.name == "target_link_libraries" && own &&
                 command.arguments.front().text == subsystems_[*own].library) {
        for (const CmakeArgument& argument : after_first(command)) {
          // Takes keywords and system libraries too; resolve_dependencies drops them once all
          // subsystem names are known.
          subsystems_[*own].depends.push_back({argument.text, argument.line});
        }
      }
    }
  }

  std::optional<std::size_t> declare(const std::string& folder, const std::string& library,
                                     const std::string& list_file, int line) {
    const auto known = by_library_.find(library);
    if (known != by_library_.end()) {
      fault(list_file, line,
            "declares " + library + ", which " + subsystems_[known->second].list_file +
                " declares too");
      return std::nullopt;
    }
    // The size before the append is the index the new entry gets, so this line must stay ahead of
    // push_back.
    by_library_[library] = subsystems_.size();
    subsystems_.push_back({folder, library, list_file, line, std::nullopt, {}, {}});
    return subsystems_.size() - 1;
  }

  // The items after DEPENDS, up to the next keyword of the call.
  static void add_declared_depends(Subsystem& subsystem, const CmakeCommand& command) {
    bool in_depends = false;
    for (const CmakeArgument& argument : after_first(command)) {
      if (argument.text == "DEPENDS" || argument.text == "SOURCES") {
        // For (disc SOURCES a.cpp DEPENDS hq7_data) the flag is off for a.cpp and on for hq7_data.
        // Arguments before the first keyword are ignored.
        in_depends = argument.text == "DEPENDS";
      } else if (in_depends) {
        subsystem.depends.push_back({argument.text, argument.line});
      }
    }
  }

  void place_in_layers() {
    for (Subsystem& subsystem : subsystems_) {
      const auto at = std::find(order_.begin(), order_.end(), top_folder(subsystem.folder));
      if (at == order_.end()) {
        fault(subsystem.list_file, subsystem.line,
              subsystem.library + " lies in no layer of src/" + std::string(kListFile));
        continue;
      }
      // Every folder below one top folder shares its layer, so media/video and media/audio may
      // depend on each other in one direction.
      subsystem.layer = static_cast<std::size_t>(at - order_.begin());
    }
  }

  // Keeps the dependencies on subsystem libraries (the rest are system libraries and build
  // options) and works out what each subsystem reaches through them.
  void resolve_dependencies() {
    for (Subsystem& subsystem : subsystems_) {
      // After this every remaining name is a key of by_library_, which the at() calls in the later
      // steps rely on. A library naming itself is dropped so that it doesn't count as a cycle.
      std::erase_if(subsystem.depends, [&](const Dependency& dependency) {
        return !by_library_.contains(dependency.library) || dependency.library == subsystem.library;
      });
    }
    // A separate loop, because reached_from follows the dependencies of other subsystems and would
    // throw on a name not yet filtered out.
    for (std::size_t index = 0; index < subsystems_.size(); ++index) {
      subsystems_[index].reaches = reached_from(index, false);
    }
  }

  // Every subsystem from depends on, directly or through others (from itself only through a
  // cycle); within_layer follows only dependencies between libraries of one layer.
  std::set<std::size_t> reached_from(std::size_t from, bool within_layer) const {
    // The start is not entered here, so it appears in the result only if some path leads back to
    // it. For A to B to C to A, starting at A gives all three.
    std::set<std::size_t> reached;
    std::vector<std::size_t> pending = {from};
    while (!pending.empty()) {
      const std::size_t at = pending.back();
      pending.pop_back();
      for (const Dependency& dependency : subsystems_[at].depends) {
        const std::size_t next = by_library_.at(dependency.library);
        // Skips a step in either direction between layers. Subsystems without a layer compare as
        // neither, so links to them are still followed.
        if (within_layer && (is_later(next, at) || is_later(at, next))) continue;
        // Only a first visit is queued, which ends the walk when dependencies form a cycle.
        if (reached.insert(next).second) pending.push_back(next);
      }
    }
    return reached;
  }

  void check_dependencies() {
    for (std::size_t index = 0; index < subsystems_.size(); ++index) {
      const Subsystem& subsystem = subsystems_[index];
      for (const Dependency& dependency : subsystem.depends) {
        const std::size_t target = by_library_.at(dependency.library);
        if (is_later(target, index)) {
          fault(subsystem.list_file, dependency.line,
                subsystem.library + " depends on " + dependency.library + " from a later layer");
        } else if (reached_from(target, true).contains(index)) {
          // A cycle that leaves the layer takes a dependency on a later layer, reported there.
          fault(subsystem.list_file, dependency.line,
                subsystem.library + " depends on " + dependency.library + ", which depends on " +
                    subsystem.library + " in turn");
        }
      }
    }
  }

  // Strictly later: two subsystems of one layer are not later than each other.
  bool is_later(std::size_t subsystem, std::size_t than) const {
    const std::optional<std::size_t>& layer = subsystems_[subsystem].layer;
    const std::optional<std::size_t>& other = subsystems_[than].layer;
    return layer && other && *layer > *other;
  }

  // The innermost subsystem folder holding path (below src, '/'-separated).
  std::optional<std::size_t> owner_of(const std::string& path) const {
    std::optional<std::size_t> owner;
    for (std::size_t index = 0; index < subsystems_.size(); ++index) {
      const std::string& folder = subsystems_[index].folder;
      if (lies_in(path, folder) && (!owner || folder.size() > subsystems_[*owner].folder.size())) {
        owner = index;
      }
    }
    return owner;
  }

  std::vector<std::string> source_files() const {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src_)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || std::find(kSourceExtensions.begin(), kSourceExtensions.end(),
                                                extension) == kSourceExtensions.end()) {
        continue;
      }
      files.push_back(entry.path().lexically_relative(src_).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  void check_includes() {
    for (const std::string& file : source_files()) {
      const std::optional<std::size_t> owner = owner_of(file);
      // Sources outside every subsystem folder have no declared dependencies to hold them against,
      // so they are not read.
      if (!owner) continue;
      const std::string shown = "src/" + file;
      for (const QuotedInclude& include : quoted_includes(read_text(src_ / file, shown))) {
        check_include(*owner, file, shown, include);
      }
    }
  }

  void check_include(std::size_t owner, const std::string& file, const std::string& shown,
                     const QuotedInclude& include) {
    const std::optional<std::string> target_path = source_path_of(file, include.path);
    // An include that leads nowhere below src is neither counted nor reported.
    if (!target_path) return;
    const std::string included = "includes \"" + include.path + "\"";
    const std::optional<std::size_t> target = owner_of(*target_path);
    if (!target) {
      fault(shown, include.line, included + ", which lies in no subsystem folder");
      return;
    }
    // Counts includes that land in a subsystem folder, the including one's own among them.
    ++report_.includes;
    if (*target == owner) return;
    // Tested before the declared dependencies, since an include from a later layer is a fault even
    // when the list file names that library.
    if (is_later(*target, owner)) {
      fault(shown, include.line, included + " from a later layer");
    } else if (!subsystems_[owner].reaches.contains(*target)) {
      fault(shown, include.line,
            included + " but " + subsystems_[owner].library + " does not depend on " +
                subsystems_[*target].library);
    }
  }

  // Where a quoted include of file leads below src, found as the compiler looks: beside the file
  // first, then from src. None when it leads to nothing below src (a file made in the build tree).
  std::optional<std::string> source_path_of(const std::string& file,
                                            const std::string& include) const {
    const fs::path written(include);
    if (written.has_root_path()) return std::nullopt;
    // Resolves dots by text alone: "../data/x.h" included from media/a.cpp becomes data/x.h.
    const fs::path beside = (fs::path(file).parent_path() / written).lexically_normal();
    const fs::path from_src = written.lexically_normal();
    // The neighbour is chosen only if that file exists; otherwise the path is taken from src
    // whether or not a file is there.
    const fs::path& path = fs::is_regular_file(src_ / beside) ? beside : from_src;
    const std::string generic = path.generic_string();
    // A leading ".." after normalising means the path leaves src.
    if (generic.empty() || generic == ".." || generic.starts_with("../")) return std::nullopt;
    // No file has to exist here, so an include of a missing header in a known subsystem folder is
    // still checked against the layers.
    if (owner_of(generic)) return generic;
    // Outside the subsystems, an existing file or first folder is enough to return the path, and
    // check_include then reports that no subsystem holds it. With no src/generated folder,
    // "generated/x.h" gives none.
    const bool under_src = fs::exists(src_ / path) || fs::is_directory(src_ / *path.begin());
    if (!under_src) return std::nullopt;
    return generic;
  }

  fs::path src_;
  // Top folders, earliest layer first; the position is the layer number.
  std::vector<std::string> order_;
  std::vector<Subsystem> subsystems_;
  std::map<std::string, std::size_t> by_library_;
  LayerCheckReport report_;
};

}  // namespace

LayerCheckReport check_layers(const fs::path& root) { return LayerChecker(root).run(); }

}  // namespace hq7::tools
