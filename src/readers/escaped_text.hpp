// SPDX-License-Identifier: MIT
// The escaped form of bytes shown in the command line's messages, for the
// readers that name a byte or a field in them and for the messages
// themselves.
//
// Every text from the input that a message shows (a value, an item name, a
// file name) goes through one of these, so that none can split a message,
// reach the terminal as a control sequence, or make a message of unbounded
// length: a text longer than kShownBytes bytes is shown cut there, "..."
// marking the cut, with its length (a 10 MB field: 'xxxx...' (10000000
// bytes)).
#ifndef FENWOLD_READERS_ESCAPED_TEXT_HPP
#define FENWOLD_READERS_ESCAPED_TEXT_HPP

#include <cstddef>
#include <string>

namespace fenwold {

// The most bytes of one text a message shows.
constexpr std::size_t kShownBytes = 64;

// A byte as shown in a message, in single quotes: printable ASCII as itself,
// '\t', '\r', '\n', '\\', '\'' and '\xHH' for every other byte.
std::string Escaped(int byte);

// A text in single quotes, every byte escaped as above; a longer one cut:
// 'xxxx...' (10000000 bytes).
std::string QuotedText(const std::string& text);

// The start of a text that goes on beyond what was read (a value refused
// before its end): in single quotes as above, "..." after it: 'xxxx...'.
std::string QuotedStart(const std::string& text);

// A text with every byte escaped as above (without the quotes), a longer
// one cut: xxxx... (10000000 bytes).
std::string EscapedText(const std::string& text);

// A name (of a file or an item) as shown in a message: as EscapedText, but
// a single quote stays itself.  So a name with a line end, an escape
// sequence or a NUL can neither split a message nor reach the terminal.
std::string EscapedName(const std::string& text);

}  // namespace fenwold

#endif
