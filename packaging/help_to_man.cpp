// Build tool: writes a manual page from its template, with the sections that list commands,
// options and exit statuses taken from what the built program answers to --help.
//
//   help_to_man TEMPLATE OUTPUT VERSION PROGRAM [ARGS...]

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "help_to_roff.h"

namespace {

constexpr std::string_view kHelpMarker = ".\\\" @HELP_SECTIONS@";
constexpr std::string_view kVersionMarker = "@VERSION@";

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool RunForOutput(const std::string& command, std::string& output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    const int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: help_to_man TEMPLATE OUTPUT VERSION PROGRAM [ARGS...]\n";
        return 2;
    }
    std::ifstream templateFile(argv[1]);
    if (!templateFile) {
        std::cerr << "help_to_man: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream page;
    page << templateFile.rdbuf();

    std::string command = ShellQuoted(argv[4]);
    for (int i = 5; i < argc; ++i) command += " " + ShellQuoted(argv[i]);
    std::string help;
    if (!RunForOutput(command, help) || help.empty()) {
        std::cerr << "help_to_man: " << command << " gave no help text\n";
        return 1;
    }

    std::string text = page.str();
    const auto marker = text.find(kHelpMarker);
    if (marker == std::string::npos) {
        std::cerr << "help_to_man: " << argv[1] << " has no line " << kHelpMarker << "\n";
        return 1;
    }
    const auto markerEnd = text.find('\n', marker);
    text.replace(marker,
                 markerEnd == std::string::npos ? std::string::npos : markerEnd + 1 - marker,
                 vq::packaging::HelpToRoff(help));
    for (auto at = text.find(kVersionMarker); at != std::string::npos;
         at = text.find(kVersionMarker, at)) {
        text.replace(at, kVersionMarker.size(), argv[3]);
    }

    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    if (!out) {
        std::cerr << "help_to_man: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
