// Where the tool finds the plug-in it was built with.
#pragma once

#include <string>

namespace vesk::tool {

// The plug-in's file in the tool's own folder.
std::string plugin_beside_tool();

}  // namespace vesk::tool
