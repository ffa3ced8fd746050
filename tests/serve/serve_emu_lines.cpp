// Emulated probe lines for the monitor's tests, steered from stdin: the
// monitor holds the ports, so a test cannot talk to a line in-band.
//
//   serve_emu_lines MODEL [MODEL...]   prints each line's terminal, one a line
//   then per stdin line "N CONTROL" (N from 1): the answer of the control
//   language, or "N commands" for every command received since the last
//   "N clear", one escaped text per line and "." after the last one.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EmuTraffic.h"
#include "Line.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::cerr << "usage: serve_emu_lines MODEL [MODEL...]\n";
        return 2;
    }
    std::vector<std::unique_ptr<emu::Line>> lines;
    try {
        for (int i = 1; i < argc; ++i) lines.push_back(std::make_unique<emu::Line>(argv[i]));
    } catch (const std::exception &e) {
        std::cerr << "serve_emu_lines: " << e.what() << "\n";
        return 1;
    }
    for (const auto &line : lines) std::cout << line->SlavePath() << "\n";
    std::cout << std::flush;
    for (std::string text; std::getline(std::cin, text);) {
        std::istringstream in(text);
        std::size_t n = 0;
        std::string command;
        in >> n;
        std::getline(in >> std::ws, command);
        if (n < 1 || n > lines.size()) {
            std::cout << "ERR no line " << n << "\n" << std::flush;
            continue;
        }
        emu::Line &line = *lines[n - 1];
        if (command == "commands") {
            for (const emu::TrafficEntry &e : line.Traffic())
                if (e.Kind == '<') std::cout << emu::EscapeBytes(e.Text) << "\n";
            std::cout << ".\n" << std::flush;
            continue;
        }
        std::cout << line.Control(command) << "\n" << std::flush;
    }
    return 0;
}
