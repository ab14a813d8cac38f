#pragma once
// Lower-casing of UTF-8 text by Unicode's full lower-case mapping, so that names compared without
// regard to letter case match in every script, not only in ASCII ("PLUGIN.DLL", "ÄNDERN.DLL",
// "ДАННЫЕ.DLL").
#include <string>
#include <string_view>

namespace updater {

// Every character lower-cased (full mapping: one character may become two, as U+0130 becomes
// "i" and U+0307). Bytes that are not valid UTF-8 are kept as they are.
std::string toLowerFull(std::string_view text);

} // namespace updater
