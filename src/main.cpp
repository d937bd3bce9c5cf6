// Entry point only: the command frame lives in src/cli/cli_main.
#include <cstdio>

#include "cli/cli_main.hpp"

int main(int argc, char** argv) {
    const int code = quarn::cli_main(argc, argv);
    std::fflush(stdout);
    return code;
}
