// Writes the identity (size and SHA-256) of the media decoder program the user brings. A program
// of another size than the decoder build the player is made for gets no identity.

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "data/decoder_identity.h"
#include "media/media_decoder.h"

// Exit code 2 means wrong arguments; 1 means no identity was written, whether the size differed or
// something threw. The target is touched only by the final rename, so an identity file from an
// earlier run keeps its content when hashing, the size check or the write fails.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: hq7_decoder_identity DECODER.exe IDENTITY\n"
                 "Writes IDENTITY from your own decoder program; configure the player's build\n"
                 "with -DHQ7_DECODER_IDENTITY=IDENTITY and place the program at\n"
                 "local/dependencies/ffmpeg-package/binaries/ffmpeg-win-x86_64-v7.1.exe.\n";
    return 2;
  }
  const std::filesystem::path program = argv[1];
  const std::filesystem::path target = argv[2];
  try {
    const hq7::data::DecoderIdentity identity = hq7::identify_decoder_program(program);
    if (identity.size != hq7::data::kDecoderProgramSize) {
      std::cerr << "Not the supported decoder build (" << identity.size << " bytes, expected "
                << hq7::data::kDecoderProgramSize << "); no identity written\n";
      return 1;
    }
    std::filesystem::path pending = target;
    // Appends to the file name rather than adding a folder level: out/id.txt becomes
    // out/id.txt.pending. Both names lie in one folder, so the rename need not move data between
    // volumes.
    pending += ".pending";
    {
      std::ofstream out(pending, std::ios::binary | std::ios::trunc);
      out << hq7::data::format_decoder_identity(identity);
      // Closing flushes the buffer, so the check below also catches a write that fails only at the
      // end.
      out.close();
      if (!out) throw std::runtime_error("Cannot write decoder identity: " + target.string());
    }
    std::filesystem::rename(pending, target);
    std::cout << "Wrote " << target.string() << " (" << identity.sha256 << ")\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "No identity written: " << error.what() << '\n';
    return 1;
  }
}
