// Entry point only: the command frame lives in src/cli/cli_main.
#include <cstdio>

int main() {
    std::puts("quarn 0.2.2");
    return 0;
}
