/*
 * Turns CMake text into a flat list of commands with their arguments, evaluating nothing. One
 * reader walks the text once: it skips blanks and comments, reads a name and its opening
 * parenthesis, then collects arguments until the matching close. The quoted, bracket and unquoted
 * readers share the same position and line counter, so each must leave the position just past what
 * it consumed. Malformed text ends the whole parse with an exception.
 */
#include "layer_check/cmake_commands.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <stdexcept>

namespace hq7::tools {
namespace {

// The cast matters because std::isalpha is undefined for negative values, which a plain char can
// hold for bytes above 127.
bool is_identifier_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool is_identifier_char(char c) {
  return is_identifier_start(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class CmakeReader {
 public:
  explicit CmakeReader(std::string_view text) : text_(text) {}

  std::vector<CmakeCommand> commands() {
    std::vector<CmakeCommand> found;
    while (skip_space_and_comments()) {
      if (!is_identifier_start(peek())) {
        throw std::runtime_error("line " + std::to_string(line_) + ": expected a command name");
      }
      found.push_back(command());
    }
    return found;
  }

 private:
  // Past the end this gives '\0', which matches none of the characters the callers look for, so
  // lookahead needs no bounds check of its own.
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool at_end() const { return at_ >= text_.size(); }

  // Needs a character at the position. Consuming text only through here keeps line_ right,
  // including inside multi-line strings and comments.
  void advance() {
    if (text_[at_] == '\n') ++line_;
    ++at_;
  }

  // Skips blanks, line comments and bracket comments; false at the end of the text.
  bool skip_space_and_comments() {
    for (;;) {
      while (!at_end() && is_space(peek())) advance();
      if (at_end()) return false;
      if (peek() != '#') return true;
      advance();
      // A bracket right after the # opens a comment that can span lines; anything else runs to the
      // end of its line.
      if (const std::optional<std::size_t> level = bracket_open()) {
        bracket_body(*level);
        continue;
      }
      while (!at_end() && peek() != '\n') advance();
    }
  }

  // At "[", "[=[", "[==[" ...: consumes the opening and gives its level; otherwise leaves the text.
  std::optional<std::size_t> bracket_open() {
    // Looks ahead without consuming until the second bracket is confirmed, so a plain "[a]" is
    // still intact for the unquoted reader. "[==[" has level 2 and consumes 4 characters.
    if (peek() != '[') return std::nullopt;
    std::size_t level = 0;
    while (peek(1 + level) == '=') ++level;
    if (peek(1 + level) != '[') return std::nullopt;
    for (std::size_t i = 0; i < level + 2; ++i) advance();
    return level;
  }

  std::string bracket_body(std::size_t level) {
    // The close must have the same number of equals signs: at level 1 only "]=]" ends the body,
    // and a "]]" inside it is plain text.
    const std::string close = "]" + std::string(level, '=') + "]";
    const std::size_t end = text_.find(close, at_);
    if (end == std::string_view::npos) throw not_closed();
    std::string body(text_.substr(at_, end - at_));
    while (at_ < end + close.size()) advance();
    return body;
  }

  CmakeCommand command() {
    CmakeCommand result;
    result.line = line_;
    while (is_identifier_char(peek())) {
      result.name += static_cast<char>(std::tolower(static_cast<unsigned char>(peek())));
      advance();
    }
    name_ = result.name;
    line_of_name_ = result.line;
    while (peek() == ' ' || peek() == '\t') advance();
    if (peek() != '(') {
      throw std::runtime_error("line " + std::to_string(line_) + ": expected ( after " + name_);
    }
    advance();
    // Nested parentheses are kept as arguments of their own. For if((A)) the list is "(", "A",
    // ")", and the last parenthesis, met at depth 0, ends the command.
    int depth = 0;
    for (;;) {
      if (!skip_space_and_comments()) throw not_closed();
      // Taken before the argument is read, so one that spans lines is reported where it starts.
      const int line = line_;
      const char c = peek();
      if (c == ')') {
        advance();
        if (depth == 0) return result;
        --depth;
        result.arguments.push_back({")", line});
      } else if (c == '(') {
        advance();
        ++depth;
        result.arguments.push_back({"(", line});
      } else if (c == '"') {
        result.arguments.push_back({quoted(), line});
      } else if (const std::optional<std::size_t> level = bracket_open()) {
        // The test above has already consumed the opening bracket, which is why only the body
        // remains to be read.
        result.arguments.push_back({bracket_body(*level), line});
      } else {
        // Blanks, comments, parentheses and quotes are handled before this point, so at least one
        // character is consumed here and the loop moves on.
        result.arguments.push_back({unquoted(), line});
      }
    }
  }

  std::string quoted() {
    advance();
    std::string text;
    for (;;) {
      if (at_end()) throw not_closed();
      const char c = peek();
      advance();
      if (c == '"') return text;
      if (c == '\\') {
        if (at_end()) throw not_closed();
        // A backslash before a newline continues the line; any other escape keeps its character.
        if (peek() != '\n') text += peek();
        advance();
        continue;
      }
      text += c;
    }
  }

  std::string unquoted() {
    std::string text;
    while (!at_end()) {
      const char c = peek();
      if (is_space(c) || c == '(' || c == ')' || c == '#' || c == '"') break;
      advance();
      if (c == '\\' && !at_end()) {
        text += peek();
        advance();
        continue;
      }
      text += c;
    }
    return text;
  }

  // Names the line where the command began, since the text may run out far below it.
  std::runtime_error not_closed() const {
    return std::runtime_error("line " + std::to_string(line_of_name_) + ": command " + name_ +
                              " is not closed");
  }

  // A view: the caller's text must outlive the reader, while the returned commands hold their own
  // strings.
  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  std::string name_;
  int line_of_name_ = 0;
};

}  // namespace

std::vector<CmakeCommand> parse_cmake_commands(std::string_view text) {
  return CmakeReader(text).commands();
}

}  // namespace hq7::tools
