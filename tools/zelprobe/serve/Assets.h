// The page's files, embedded into the program when it is built.
#pragma once
#include <cstddef>
#include <string>

struct Asset {
    const char *Path;  // as requested, "/monitor.js"
    const char *Type;  // its Content-Type
    const unsigned char *Data;
    std::size_t Size;
};

const Asset *FindAsset(const std::string &path);
