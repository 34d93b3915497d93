// Writes the disc manifest of a disc image the user owns. Every size the player knows is checked
// first; an image that differs anywhere gets no manifest.

#include <exception>
#include <filesystem>
#include <iostream>

#include "disc/disc_manifest_writer.h"
#include "disc/system_cnf.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: hq7_disc_manifest IMAGE.iso MANIFEST\n"
                 "Writes MANIFEST from your own copy of the game disc; configure the player's\n"
                 "build with -DHQ7_DISC_MANIFEST=MANIFEST to build it for that disc.\n";
    return 2;
  }
  const std::filesystem::path image = argv[1];
  const std::filesystem::path target = argv[2];
  try {
    const hq7::DiscSurvey survey = hq7::survey_disc_image(image);
    if (!survey.problems.empty()) {
      std::cerr << "Not the supported game disc; no manifest written:\n";
      for (const std::string& problem : survey.problems) std::cerr << "  " << problem << '\n';
      return 1;
    }
    hq7::write_disc_manifest_file(survey.manifest, target);
    std::cout << "Wrote " << target.string() << " for " << survey.executable_name << " ("
              << hq7::product_code_from_executable(survey.executable_name) << ", "
              << survey.manifest.members.size() << " members)\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "No manifest written: " << error.what() << '\n';
    return 1;
  }
}
