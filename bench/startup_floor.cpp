// What any C++ program built like quarn pays to start: the C++ runtime linked
// in (without the standard streams, which quarn does not build either), then
// one line printed. startup_bench times it beside /bin/true, so quarn's
// start-up can be read against the floor of its language and runtime as well
// as against C. `startup_floor create FILE` also creates FILE with one line,
// as `quarn init` creates app.toml: the floor of that command.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    // One use of the C++ library, so that its runtime is really linked in.
    const std::string program = argc > 0 ? argv[0] : "";
    if (argc == 3 && std::string_view(argv[1]) == "create") {
        const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        constexpr std::string_view line = "app = \"web\"\n";
        if (fd < 0 || ::write(fd, line.data(), line.size()) < 0 || ::close(fd) != 0) return 1;
    }
    std::fputs("quarn 0.2.2\n", stdout);
    return program.empty() ? 1 : 0;
}
