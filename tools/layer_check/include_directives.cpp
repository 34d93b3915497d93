/*
 * Finds quoted includes with a single pass over the source, without running the preprocessor. The
 * main loop sorts what it meets into newlines, blanks, comments, directives and other tokens. It
 * accepts a # as a directive only while nothing but blanks and comments has come before it on the
 * line. Literals are skipped whole so that their content can't look like a comment or directive,
 * and each skipping method counts the newlines it passes to keep the reported lines right.
 */
#include "layer_check/include_directives.h"

#include <cctype>
#include <cstddef>

namespace hq7::tools {
namespace {

bool is_identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// A newline is left out because the main loop must see it to count the line and allow a directive
// again. '\r' is in, so CRLF sources read the same.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

class SourceReader {
 public:
  explicit SourceReader(std::string_view text) : text_(text) {}

  std::vector<QuotedInclude> includes() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
        line_start_ = true;
      } else if (is_blank(c)) {
        ++at_;
      } else if (c == '/' && next() == '/') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (c == '/' && next() == '*') {
        // line_start_ stays as it was, so an include that follows a block comment on its line is
        // still found.
        skip_block_comment();
      } else if (c == '#' && line_start_) {
        ++at_;
        line_start_ = false;
        directive();
      } else {
        line_start_ = false;
        token();
      }
    }
    return found_;
  }

 private:
  char next() const { return at_ + 1 < text_.size() ? text_[at_ + 1] : '\0'; }

  void skip_block_comment() {
    at_ += 2;
    while (at_ < text_.size() && !(text_[at_] == '*' && next() == '/')) {
      if (text_[at_] == '\n') ++line_;
      ++at_;
    }
    at_ = at_ < text_.size() ? at_ + 2 : at_;
  }

  void skip_blanks() {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
  }

  void directive() {
    skip_blanks();
    const std::size_t name_start = at_;
    while (at_ < text_.size() && is_identifier_char(text_[at_])) ++at_;
    // For another directive the position stays after its name, and the main loop scans the rest of
    // the line, so a comment or string opened there is still skipped properly.
    if (text_.substr(name_start, at_ - name_start) != "include") return;
    skip_blanks();
    if (at_ >= text_.size() || text_[at_] != '"') return;
    const std::size_t path_start = at_ + 1;
    // Stopping at a newline keeps an unclosed path from running on to a quote on a later line.
    const std::size_t path_end = text_.find_first_of("\"\n", path_start);
    if (path_end == std::string_view::npos || text_[path_end] != '"') return;
    found_.push_back({line_, std::string(text_.substr(path_start, path_end - path_start))});
    at_ = path_end + 1;
  }

  // One token outside comments and directives: a word, a literal or a single character.
  void token() {
    if (is_identifier_char(text_[at_])) {
      const std::size_t start = at_;
      while (at_ < text_.size() && (is_identifier_char(text_[at_]) || text_[at_] == '\'')) {
        // A quote inside a number is a digit separator; after a word it opens a literal.
        if (text_[at_] == '\'' && !std::isdigit(static_cast<unsigned char>(text_[start]))) break;
        ++at_;
      }
      const std::string_view word = text_.substr(start, at_ - start);
      // The whole word must be a raw prefix: in nameR"(" the quote opens an ordinary string. Other
      // prefixes such as L or u8 need no case here, since the quote after them starts the next
      // token.
      if (at_ < text_.size() && text_[at_] == '"' && !word.empty() && word.back() == 'R' &&
          (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
        skip_raw_string();
      }
      return;
    }
    if (text_[at_] == '"' || text_[at_] == '\'') {
      skip_literal(text_[at_]);
      return;
    }
    ++at_;
  }

  // A string or character literal; an unclosed one ends with its line, as the compiler reports.
  void skip_literal(char quote) {
    ++at_;
    while (at_ < text_.size() && text_[at_] != quote && text_[at_] != '\n') {
      // Steps over the backslash and the character after it together, so \" does not end the
      // literal. An escaped newline is counted here because the main loop never sees it.
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) {
        if (text_[at_ + 1] == '\n') ++line_;
        ++at_;
      }
      ++at_;
    }
    if (at_ < text_.size() && text_[at_] == quote) ++at_;
  }

  // R"delimiter( ... )delimiter": nothing inside is a directive or a comment.
  void skip_raw_string() {
    // Starts at the quote. In R"x(a)"b)x" the delimiter is x, so the close sought is )x" and the
    // )" after a is passed over. Without an opening parenthesis or a matching close, the rest of
    // the text is skipped.
    const std::size_t open = text_.find('(', at_);
    if (open == std::string_view::npos) {
      at_ = text_.size();
      return;
    }
    const std::string close = ")" + std::string(text_.substr(at_ + 1, open - at_ - 1)) + "\"";
    const std::size_t end = text_.find(close, open);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end + close.size();
    for (; at_ < stop; ++at_) {
      if (text_[at_] == '\n') ++line_;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  // True until something other than a blank or comment appears on the current line.
  bool line_start_ = true;
  std::vector<QuotedInclude> found_;
};

}  // namespace

std::vector<QuotedInclude> quoted_includes(std::string_view source) {
  return SourceReader(source).includes();
}

}  // namespace hq7::tools
