// The names the server gives its files: relative to the path served that
// holds each, for folders given with or without a trailing separator, in
// either separator, files served on their own, and paths under none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "served_names.h"

namespace vesk::serve {
namespace {

TEST(ServedName, IsThePathRelativeToThePathServedThatHoldsIt) {
    struct CASE {
        std::vector<std::string> paths;
        std::string path, name;
    };
    const std::vector<CASE> cases = {
        // A folder, with or without separators after it.
        {{"/data/campaign"}, "/data/campaign/ALP.001", "ALP.001"},
        {{"/data/campaign/"}, "/data/campaign/ALP.001", "ALP.001"},
        {{"/data/campaign//"}, "/data/campaign//ALP.001", "ALP.001"},
        {{"/data/campaign"}, "/data/campaign/2025/XX/ALP.001", "2025/XX/ALP.001"},
        {{"campaign"}, "campaign/ALP.001", "ALP.001"},
        {{"."}, "./ALP.001", "ALP.001"},
        {{"./"}, "./sub/ALP.001", "sub/ALP.001"},
        // Windows' separators, and both in one path.
        {{"Z:\\data\\campaign"}, "Z:\\data\\campaign\\sub\\ALP.001", "sub\\ALP.001"},
        {{"Z:\\data\\campaign\\"}, "Z:\\data\\campaign\\ALP.001", "ALP.001"},
        {{"campaign/"}, "campaign/sub\\ALP.001", "sub\\ALP.001"},
        {{"Z:\\data/campaign"}, "Z:\\data/campaign\\ALP.001", "ALP.001"},
        // A root served.
        {{"/"}, "/data/ALP.001", "data/ALP.001"},
        {{"C:\\"}, "C:\\data\\ALP.001", "data\\ALP.001"},
        // A file served on its own, and a path served itself (a folder
        // that cannot be listed, a path that does not exist).
        {{"/data/one/ALP.001"}, "/data/one/ALP.001", "ALP.001"},
        {{"Z:\\data\\ALP.001"}, "Z:\\data\\ALP.001", "ALP.001"},
        {{"/data/campaign/"}, "/data/campaign/", "campaign"},
        {{"/data/missing"}, "/data/missing", "missing"},
        {{"/"}, "/", "/"},
        // Several paths: the first that holds the file; a name that only
        // begins with a path's last name is not under it.
        {{"/a/one", "/b/two"}, "/b/two/x/BRE.001", "x/BRE.001"},
        {{"/data/camp", "/data/campaign"}, "/data/campaign/ALP.001", "ALP.001"},
        {{"/data/camp"}, "/data/campaign/ALP.001", "ALP.001"},
        {{"/data", "/data/campaign"}, "/data/campaign/ALP.001", "campaign/ALP.001"},
        {{"/data/campaign", "/data"}, "/data/campaign/ALP.001", "ALP.001"},
        {{"", "/data"}, "/data/ALP.001", "ALP.001"},
        // Under none of the paths: the file name alone.
        {{"/data/campaign"}, "/elsewhere/folder/ALP.001", "ALP.001"},
        {{}, "Z:\\x\\ALP.001", "ALP.001"},
        {{}, "ALP.001", "ALP.001"},
    };
    for (const CASE& c : cases) {
        std::string served;
        for (const std::string& p : c.paths) served += " '" + p + "'";
        EXPECT_EQ(served_name(c.paths, c.path), c.name) << c.path << " served as" << served;
    }
}

}  // namespace
}  // namespace vesk::serve
