// What any C++ program built like quarn pays to start: the C++ runtime linked
// in (without the standard streams, which quarn does not build either), then
// one line printed. startup_bench times it beside /bin/true, so quarn's
// start-up can be read against the floor of its language and runtime as well
// as against C.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // One use of the C++ library, so that its runtime is really linked in.
    const std::string program = argc > 0 ? argv[0] : "";
    std::fputs("quarn 0.2.2\n", stdout);
    return program.empty() ? 1 : 0;
}
