#pragma once

// The poem run: a fresh di4 session entered at the chapter my03_0010, whose poem is laid out
// behind a hidden wait and then faded in. Inside the hidden wait no translated text may show and
// a language switch must leave guest memory and sound alone; while the poem is typed no
// translated clause may show before the game glyph that starts it, and at each cut glyph the
// translation grows exactly there; switching through every language leaves a saved session
// byte-identical, and a session restored from that save runs in lock step with the live one.
// The run itself (verify_poem) is among the verification scenarios.

#include <cstddef>
#include <filesystem>
#include <string>

namespace hq7::platform::windows {

class PlayerWindow;

// Writes the window's session as a session save to path and returns the SHA-256 of the file's
// bytes (64 lower-case hexadecimal characters); a file that cannot be read back raises
// std::runtime_error kPoemCheckpointReadMessage.
std::string checkpoint_file_digest(PlayerWindow& window, const std::filesystem::path& path);

// The Chinese translation of the poem's text over the first n glyphs the window's session placed
// (all of them when it placed fewer), or empty when none of its notices has the poem's key.
std::string poem_entry_text(PlayerWindow& window, std::size_t n);

}  // namespace hq7::platform::windows
