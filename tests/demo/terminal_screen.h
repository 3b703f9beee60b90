#ifndef KVT_TESTS_DEMO_TERMINAL_SCREEN_H
#define KVT_TESTS_DEMO_TERMINAL_SCREEN_H

// What a terminal makes of the bytes a program writes to it, as far as a
// line rewritten in place uses: the lines left on the screen, and the texts
// drawn in place one after the other.

#include <algorithm>
#include <string>
#include <vector>

namespace TerminalScreen {

// The lines of a text, the last one counted also without its '\n'.
inline std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  if (at < text.size())
    lines.push_back(text.substr(at));
  return lines;
}

const std::string CLEAR_LINE = "\r\033[K";

// The lines a terminal shows after the bytes: '\r' goes back to the start of
// the line, "\033[K" clears from the cursor to the end of the line, '\n'
// starts the next line (the terminal's own carriage return included), any
// other byte is written over what stands at the cursor. Any other escape is
// kept as it is, so a check of the text sees it. The last line counts when
// it is not empty.
inline std::vector<std::string> lines(const std::string &bytes) {
  std::vector<std::string> shown(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string &line = shown.back();
    char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      shown.emplace_back();
      column = 0;
    } else if (bytes.compare(i, 3, "\033[K") == 0) {
      line.resize(std::min(line.size(), column));
      i += 2;
    } else {
      if (column < line.size())
        line[column] = c;
      else
        line.push_back(c);
      ++column;
    }
  }
  if (shown.back().empty())
    shown.pop_back();
  return shown;
}

// The texts drawn in place that begin with `start`, in order: what follows
// each CLEAR_LINE up to the next '\r' or '\n'. (A line cleared for another's
// sake is followed by nothing, or by that other line.)
inline std::vector<std::string> drawn(const std::string &bytes, const std::string &start) {
  std::vector<std::string> texts;
  for (std::size_t at = bytes.find(CLEAR_LINE); at != std::string::npos; at = bytes.find(CLEAR_LINE, at)) {
    at += CLEAR_LINE.size();
    std::size_t end = bytes.find_first_of("\r\n", at);
    std::string text = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!text.empty() && text.compare(0, start.size(), start) == 0)
      texts.push_back(text);
  }
  return texts;
}

} // namespace TerminalScreen

#endif
