#pragma once

#include <string>
#include <string_view>

// Text from outside (an OSC packet) as it may go into a line on a terminal:
// valid UTF-8 stays as it is, and every byte that is a control character
// (C0, DEL, or one of the two bytes of a C1 control, U+0080 to U+009F) or
// that is not part of a valid UTF-8 sequence becomes \xNN, so that no
// packet can break a line, send control sequences to a terminal or put
// malformed UTF-8 on it. Overlong forms, surrogates (U+D800 to U+DFFF) and
// code points above U+10FFFF are not valid UTF-8: their bytes are escaped.
std::string PrintableText(std::string_view text);
