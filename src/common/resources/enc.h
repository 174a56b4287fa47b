#pragma once
// The text scrambler: a reversible byte-wise scrambling with one fixed key phrase, used to keep
// data files and the settings file from being read or edited as plain text. A scrambled file is
// "nz" followed by the scrambled bytes; the scrambler itself never adds or removes that prefix.
#include <string>
#include <string_view>

namespace bm::enc {

/// The key phrase of every scrambled file of this build: 14 bytes, lower-case words and single spaces.
inline constexpr std::string_view kKeyPhrase = "amber fox dusk";
static_assert(kKeyPhrase.size() == 14);

/// The two bytes that mark a scrambled file.
inline constexpr std::string_view kMarker = "nz";

/// The scrambled form of bytes; with reverse true, the unscrambled form. Output length == input length.
std::string encode(std::string_view bytes, bool reverse = false);
/// Same as encode(bytes, true).
std::string decode(std::string_view bytes);

/// Content as read from a possibly scrambled file: "nz" + scrambled rest gives the plain rest;
/// anything else is returned unchanged.
std::string unscrambleFile(std::string_view content);
/// "nz" followed by the scrambled plain text: the form a scrambled file is written in.
std::string scrambleFile(std::string_view plain);

} // namespace bm::enc
