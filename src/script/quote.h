// Bytes from outside (a file name, a command-line argument, a field of a script)
// as a message shows them: readable, and never able to break the message's line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mofuron::script {

// Appends bytes to out as a message shows them: well-formed UTF-8 characters as
// they are; control characters, DEL, the backslash and bytes that are not UTF-8
// as \xNN. Stops after maxChars characters (each escape counts as one) and
// returns how many bytes of the input it used.
size_t AppendEscaped(std::string& out, std::string_view bytes, size_t maxChars = std::string::npos);

// The whole of bytes, escaped as above.
std::string Escaped(std::string_view bytes);

} // namespace mofuron::script
