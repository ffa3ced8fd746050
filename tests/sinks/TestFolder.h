// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends.
#pragma once
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

class TestFolder {
public:
    explicit TestFolder(const std::string &name) {
        std::random_device seed;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        Folder = std::filesystem::temp_directory_path() /
                 ("zelprobe-" + name + "-" + std::to_string(seed()) + "-" + std::to_string(now));
        std::filesystem::create_directories(Folder);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
    TestFolder(const TestFolder &) = delete;
    TestFolder &operator=(const TestFolder &) = delete;

    std::string Path() const { return Folder.string(); }

private:
    std::filesystem::path Folder;
};
