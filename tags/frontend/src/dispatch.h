// Helpers shared by the load and the save dispatch.
#pragma once

#include <filesystem>
#include <string>

namespace vocamo::tags {

// The file name's extension with its dot, ASCII upper-cased ('' when the name has no dot).
std::u16string UpperExtension(const std::filesystem::path& fileName);

}  // namespace vocamo::tags
