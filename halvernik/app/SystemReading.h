// What one read of the system gave: a text, or why not (a reason and the system's error code). Portable.
#pragma once

#include <string>
#include <utility>

struct SystemReading {
    bool ok = false;
    std::string text;
    unsigned long long size = 0;  // fileTail: the file's whole size
    std::string why;
    unsigned long error = 0;
    static SystemReading Read(std::string text, unsigned long long size = 0) {
        return {true, std::move(text), size, std::string(), 0};
    }
    static SystemReading Failed(std::string why, unsigned long error) {
        return {false, std::string(), 0, std::move(why), error};
    }
};

