// The names the server gives its files in what it answers: each relative
// to the path served that it was found under, so that no answer tells the
// folders of the server's machine.
#pragma once

#include <string>
#include <vector>

namespace vesk::serve {

// The name of `path` (a file or folder found under `paths`, the paths
// served as they were given) relative to the first of `paths` that holds
// it: "sub/ALP.001" for "/data/campaign/sub/ALP.001" served as
// "/data/campaign" or "/data/campaign/". Both '/' and '\' separate names,
// as a path built on Windows may hold either. A path that is one of
// `paths` itself (a file served on its own) is named by its last name, and
// so is one under none of them.
std::string served_name(const std::vector<std::string>& paths, const std::string& path);

}  // namespace vesk::serve
