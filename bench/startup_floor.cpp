// What any C++ program built like quarn pays to start: the C++ runtime linked
// in (without the standard streams, which quarn does not build either), then
// one line printed. startup_bench times it beside /bin/true, so quarn's
// start-up can be read against the floor of its language and runtime as well
// as against C. `startup_floor create FILE` also creates FILE with one line,
// as `quarn init` creates app.toml: the floor of that command.
// Built once more as `startup_floor_toml`, with the TOML library quarn uses
// compiled in, whose `read FILE` parses FILE as `quarn validate` reads
// app.toml: the floor of that command (the library's parser, and the parts
// of the C++ runtime it brings: its float parsing uses string streams, which
// link the C++ locale in).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#ifdef QUARN_FLOOR_TOML
#include <toml++/toml.h>

namespace {

bool parses_as_toml(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    std::string text(4096, '\0');
    const ssize_t got = fd < 0 ? -1 : ::read(fd, text.data(), text.size());
    if (got < 0 || ::close(fd) != 0) return false;
    text.resize(static_cast<std::size_t>(got));
    try {
        return toml::parse(text).contains("app");
    } catch (const toml::parse_error&) {
        return false;
    }
}

}  // namespace
#endif

int main(int argc, char** argv) {
    // One use of the C++ library, so that its runtime is really linked in.
    const std::string program = argc > 0 ? argv[0] : "";
    if (argc == 3 && std::string_view(argv[1]) == "create") {
        const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        constexpr std::string_view line = "app = \"web\"\n";
        if (fd < 0 || ::write(fd, line.data(), line.size()) < 0 || ::close(fd) != 0) return 1;
    }
#ifdef QUARN_FLOOR_TOML
    if (argc == 3 && std::string_view(argv[1]) == "read" && !parses_as_toml(argv[2])) return 1;
#endif
    std::fputs("quarn 0.2.2\n", stdout);
    return program.empty() ? 1 : 0;
}
