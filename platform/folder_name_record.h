#pragma once
// How a JSON record names a product folder. JSON text is UTF-8, and a Linux folder name need not
// be: the readable member ("productDir") carries U+FFFD for each stray byte, which loses the name.
// So a name that is not valid UTF-8 is also kept byte for byte, in hexadecimal, in a member of its
// own ("productDirBytes"); a name that is valid UTF-8 is recorded as it always was, without it.
#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* kFolderBytesMemberName = "productDirBytes";

// The hexadecimal bytes of `folder` when it is not valid UTF-8; empty otherwise.
std::string folderBytesMember(std::string_view folder);

// The folder a record names: the bytes member when it holds a name (even-length, hexadecimal, not
// empty), else the readable member.
std::string recordedFolderName(std::string_view readable, std::string_view bytesMember);

} // namespace platform
