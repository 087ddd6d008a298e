// SPDX-License-Identifier: MIT
#include "readers/escaped_text.hpp"

#include <cstdio>
#include <string_view>

namespace fenwold {
namespace {

// The bytes of `text` escaped; a single quote as itself unless `quote`.
std::string Escape(std::string_view text, bool quote) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\'' && !quote) {
      shown.push_back(c);
      continue;
    }
    switch (byte) {
      case '\t':
        shown += "\\t";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\\':
        shown += "\\\\";
        break;
      case '\'':
        shown += "\\'";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7F) {
          shown.push_back(c);
        } else {
          char code[8];
          static_cast<void>(std::snprintf(code, sizeof code, "\\x%02x", unsigned{byte}));
          shown += code;
        }
    }
  }
  return shown;
}

bool Long(const std::string& text) { return text.size() > kShownBytes; }

// The first kShownBytes bytes of `text`, escaped, and "...".
std::string CutStart(const std::string& text, bool quote) {
  return Escape(std::string_view(text).substr(0, kShownBytes), quote) + "...";
}

std::string Length(const std::string& text) {
  return " (" + std::to_string(text.size()) + " bytes)";
}

// `text` escaped, or cut with its length after the cut.
std::string Shown(const std::string& text, bool quote) {
  return Long(text) ? CutStart(text, quote) + Length(text) : Escape(text, quote);
}

}  // namespace

std::string Escaped(int byte) {
  return "'" + Escape(std::string(1, static_cast<char>(byte)), true) + "'";
}

std::string QuotedText(const std::string& text) {
  return Long(text) ? "'" + CutStart(text, true) + "'" + Length(text)
                    : "'" + Escape(text, true) + "'";
}

std::string QuotedStart(const std::string& text) { return "'" + CutStart(text, true) + "'"; }

std::string EscapedText(const std::string& text) { return Shown(text, true); }

std::string EscapedName(const std::string& text) { return Shown(text, false); }

}  // namespace fenwold
