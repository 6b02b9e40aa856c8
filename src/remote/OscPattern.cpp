#include "remote/OscPattern.h"

#include <vector>

namespace {

// The matcher over positions (p in the pattern, a in the address). Every pair
// of positions is tried once at most: what failed there is remembered, so
// that a pattern of many '*' or "{...}" from outside costs the product of
// the two lengths, never more.
class Matcher {
 public:
  Matcher(std::string_view pattern, std::string_view address)
      : pattern_(pattern), address_(address), failed_((pattern.size() + 1) * (address.size() + 1), false) {}

  bool Match(std::size_t p, std::size_t a) {
    char& failed = failed_[p * (address_.size() + 1) + a];
    if (failed) return false;
    const bool matched = Try(p, a);
    failed = !matched;
    return matched;
  }

 private:
  bool AtPartChar(std::size_t a) const { return a < address_.size() && address_[a] != '/'; }

  bool Try(std::size_t p, std::size_t a) {
    if (p == pattern_.size()) return a == address_.size();
    switch (pattern_[p]) {
      case '*':
        // No character more, or one more of this part.
        return Match(p + 1, a) || (AtPartChar(a) && Match(p, a + 1));
      case '?':
        return AtPartChar(a) && Match(p + 1, a + 1);
      case '[':
        return AtPartChar(a) && MatchList(p, a);
      case '{':
        return MatchChoices(p, a);
      default:
        return a < address_.size() && address_[a] == pattern_[p] && Match(p + 1, a + 1);
    }
  }

  // "[...]" at p against the character at a; an unclosed list matches nothing.
  bool MatchList(std::size_t p, std::size_t a) {
    const char c = address_[a];
    std::size_t i = p + 1;
    const bool negated = i < pattern_.size() && pattern_[i] == '!';
    if (negated) ++i;
    bool in = false;
    for (bool first = true; i < pattern_.size() && (first || pattern_[i] != ']'); first = false) {
      if (i + 2 < pattern_.size() && pattern_[i + 1] == '-' && pattern_[i + 2] != ']') {
        in = in || (pattern_[i] <= c && c <= pattern_[i + 2]);
        i += 3;
      } else {
        in = in || pattern_[i] == c;
        ++i;
      }
    }
    return i < pattern_.size() && in != negated && Match(i + 1, a + 1);
  }

  // "{a,b}" at p: any of its strings; an unclosed one matches nothing.
  bool MatchChoices(std::size_t p, std::size_t a) {
    const std::size_t close = pattern_.find('}', p);
    if (close == std::string_view::npos) return false;
    for (std::size_t start = p + 1; start <= close;) {
      std::size_t end = pattern_.find(',', start);
      if (end == std::string_view::npos || end > close) end = close;
      const std::string_view choice = pattern_.substr(start, end - start);
      if (choice.find('/') == std::string_view::npos && address_.substr(a, choice.size()) == choice &&
          Match(close + 1, a + choice.size())) {
        return true;
      }
      start = end + 1;
    }
    return false;
  }

  const std::string_view pattern_, address_;
  std::vector<char> failed_;
};

}  // namespace

bool OscPatternMatches(std::string_view pattern, std::string_view address) {
  return Matcher(pattern, address).Match(0, 0);
}

bool IsOscPattern(std::string_view address) {
  return address.find_first_of("?*[]{}") != std::string_view::npos;
}
