// `vesk describe`: the plug-in's descriptor as a host reads it.
#pragma once

#include <string>

namespace vesk::tool {

// Loads the plug-in (empty: the one beside the tool) and prints what
// QTW_GetInfo hands out; answers the exit status.
int run_describe(const std::string& plugin);

}  // namespace vesk::tool
