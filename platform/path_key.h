#pragma once
// Keys that identify a product installation folder. The launcher and the updater both name a
// product's job file after the folder it works on, so both must derive the very same text and hash
// from one folder; this is the single definition they share.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The key text of a folder: its canonical absolute path with '/' separators, letter case kept and
// no trailing '/' (the root stays "/"). Relative paths are taken against the current folder. For a
// folder that does not exist (yet), the longest existing leading part is resolved and the rest is
// appended, lexically normalised. Empty in, empty out.
std::string pathKeyText(const std::filesystem::path& folder);

// 32-bit FNV-1a over the UTF-16 little-endian bytes of a UTF-8 text (surrogate pairs for code
// points above U+FFFF). A file name need not be UTF-8: each byte b that begins no valid sequence
// counts as the lone unit 0xDC00 + b, so such names keep keys of their own.
std::uint32_t fnv1a32Utf16(std::string_view utf8);

// True when every byte of `text` belongs to a valid UTF-8 sequence.
bool isValidUtf8(std::string_view text);

// Eight lower-case hexadecimal digits of fnv1a32Utf16 of a key text; empty for an empty text.
std::string dirKeyOfKeyText(std::string_view keyText);

// dirKeyOfKeyText(pathKeyText(folder)): the key in a product job file's name.
std::string dirKey(const std::filesystem::path& folder);

} // namespace platform
