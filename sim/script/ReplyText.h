// The escapes of the simulated instruments' script files (bus and board
// files): "\r", "\n", "\t" and "\xHH" stand for their bytes, a backslash
// before any other character for that character.
#pragma once

#include <string>

namespace kvsim {

std::string unescapeReply(const std::string& text);

}  // namespace kvsim
