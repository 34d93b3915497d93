// Checks that the engine's sources keep the layer order their build declares: each subsystem
// folder includes only from the folders its library depends on, and nothing from a later layer.

#include <exception>
#include <filesystem>
#include <iostream>

#include "layer_check/layer_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: hq7_layer_check ROOT\n"
                 "Checks the includes and declared dependencies of the subsystem folders under\n"
                 "ROOT/src against the layer order of ROOT/src/CMakeLists.txt.\n";
    return 2;
  }
  try {
    const hq7::tools::LayerCheckReport report = hq7::tools::check_layers(argv[1]);
    for (const std::string& fault : report.faults) std::cerr << fault << '\n';
    if (!report.faults.empty()) {
      std::cerr << "Layer order broken in " << report.faults.size() << " places\n";
      return 1;
    }
    std::cout << "Layer order kept: " << report.subsystems << " subsystem libraries, "
              << report.includes << " includes of subsystem folders\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "Cannot check the layer order: " << error.what() << '\n';
    return 2;
  }
}
