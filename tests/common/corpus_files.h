// The files of a fuzz corpus folder, for the tests that replay it.
#pragma once
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

// The paths of the folder's files in name order (hidden ones left out); none
// when the folder cannot be read.
inline std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> v;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') v.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}
