#pragma once

#include <string_view>

// Whether an OSC address pattern matches an address, as OSC 1.0 defines it:
// '?' matches any one character, '*' any run of characters (none too), a
// list "[...]" one character of the list ("a-z" a range, a leading '!' for
// any character not in it), and "{a,b}" any of the strings. None of them
// matches a '/', so that each part of the address is matched by its own
// part of the pattern. Every other character matches itself.
bool OscPatternMatches(std::string_view pattern, std::string_view address);

// Whether address holds any of the pattern characters.
bool IsOscPattern(std::string_view address);
