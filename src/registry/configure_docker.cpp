#include "registry/configure_docker.hpp"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

#include "api/json_numbers.hpp"
#include "api/json_read.hpp"
#include "cli/records.hpp"
#include "util/atomic_file.hpp"
#include "util/executable_path.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_helper = "quarn";
constexpr std::string_view k_shim_name = "docker-credential-quarn";

std::optional<fs::path> home_dir() {
    auto home = utf8_env("HOME");
    if (!home) return std::nullopt;
    return fs::path(*std::move(home));
}

bool only_whitespace(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

CliError refuse_config(const fs::path& path, const std::string& why) {
    return make_error(ErrorKind::failure,
                      path_text(path) + " " + why +
                          "; it was left unchanged — fix or move it, then run `quarn "
                          "configure-docker` again");
}

Result<DockerConfig, std::string> parse_docker_config(std::string_view text) {
    DockerConfig config;
    const std::string indexed = replace_json_numbers(text, [&](std::string_view number) {
        config.number_texts.emplace_back(number);
        return std::to_string(config.number_texts.size() - 1);
    });
    auto parsed = parse_json(indexed);
    if (!parsed) {
        // An index is not as long as its number: the fault is told where it
        // is in the file by a reading of it with each number as long as before.
        auto in_place = parse_json(replace_json_numbers(text, [](std::string_view number) {
            return "0" + std::string(number.size() - 1, ' ');
        }));
        return Err{in_place ? std::move(parsed).error() : std::move(in_place).error()};
    }
    config.document = std::move(parsed).value();
    return config;
}

Result<fs::path, std::string> create_shim_beside_executable() {
    auto executable = running_executable();
    if (!executable) return Err{std::move(executable).error()};
    return create_shim(*executable);
}

}  // namespace

Result<DockerConfig> read_docker_config(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec == std::errc::no_such_file_or_directory) return DockerConfig{};
    if (ec) return Err{refuse_config(path, "cannot be read (" + os_error_text(ec) + ")")};
    if (!fs::is_regular_file(status)) return Err{refuse_config(path, "is not a regular file")};
    errno = 0;
    const std::optional<std::string> content = read_whole_file(path);
    if (!content) {
        // No errno: the name came to stand for something else than a file.
        const std::string why = errno != 0 ? os_error_text(errno) : "not a regular file";
        return Err{refuse_config(path, "cannot be read (" + why + ")")};
    }
    const std::string& text = *content;
    // Docker itself reads an empty file as an empty configuration.
    if (only_whitespace(text)) return DockerConfig{};
    auto config = parse_docker_config(text);
    if (!config) return Err{refuse_config(path, "is not valid JSON (" + config.error() + ")")};
    if (!config->document.is_object()) {
        return Err{refuse_config(path, "does not hold a JSON object")};
    }
    return std::move(config).value();
}

void set_cred_helper(json& document, const std::string& registry) {
    json& helpers = document["credHelpers"];
    if (!helpers.is_object()) helpers = json::object();
    helpers[registry] = k_helper;
}

std::string docker_config_text(const DockerConfig& config) {
    const std::string indexed = config.document.dump(2, ' ', false, json::error_handler_t::replace);
    return replace_json_numbers(indexed, [&](std::string_view number) {
        std::size_t index = 0;
        const char* const last = number.data() + number.size();
        const auto [end, error] = std::from_chars(number.data(), last, index);
        if (error != std::errc{} || end != last || index >= config.number_texts.size()) {
            return std::string(number);
        }
        return config.number_texts[index];
    });
}

Result<Unit> write_docker_config(const fs::path& path, const DockerConfig& config) {
    const std::string text = docker_config_text(config);
    // Docker creates its configuration readable by the owner only: it may
    // hold registry passwords.
    ReplaceOptions options;
    options.mode = 0600;
    options.exact_mode = true;
    options.keep_existing_mode = true;
    // A link (dotfile managers use them) is followed, so the file it names is
    // replaced and the link stays.
    auto written = replace_file(write_target(path), text, options);
    if (!written) {
        return Err{make_error(ErrorKind::failure,
                              "cannot write " + path_text(path) + ": " + written.error().message)};
    }
    return ok_unit;
}

Result<fs::path, std::string> create_shim(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    if (folder.empty()) return Err{std::string("cannot locate the quarn binary directory")};
    const fs::path target = executable.has_filename() ? executable.filename() : fs::path("quarn");
    const fs::path shim = folder / k_shim_name;
    // A copy of the helper kept there (upgrade keeps one) must outlive a link
    // this file system refuses.
    if (auto replaced = replace_with_link(shim, target); !replaced) {
        return Err{std::move(replaced).error()};
    }
    return shim;
}

Result<Unit> run_configure_docker(const Cli&, const ConfigureDocker& command, const RunCtx& ctx) {
    const std::string& registry = command.registry;
    const std::optional<fs::path> home = home_dir();
    if (!home) return Err{make_error(ErrorKind::failure, "HOME not set")};

    const fs::path folder = *home / ".docker";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Err{make_error(ErrorKind::failure, "cannot create ~/.docker: " + os_error_text(ec))};

    // Without it, two runs at once both read the old file and the later rename
    // drops the registry the other one added. Docker takes no such lock; every
    // quarn run does, on a file of the folder, which outlives the renamed one.
    // A lock that cannot be had leaves the run as safe as Docker's own.
    const FolderLock lock = lock_folder(folder);
    const fs::path config_path = folder / "config.json";
    auto config = read_docker_config(config_path);
    if (!config) return Err{std::move(config).error()};
    set_cred_helper(config->document, registry);
    if (auto written = write_docker_config(config_path, *config); !written) {
        return Err{std::move(written).error()};
    }

    // The entry is in place; a missing link is reported, not fatal.
    const Result<fs::path, std::string> shim = create_shim_beside_executable();

    json result = json::object();
    result["config"] = path_text(config_path);
    result["helper"] = k_helper;
    result["registry"] = registry;
    if (shim) {
        result["shim"] = path_text(*shim);
        say(ctx.json,
            "✓ Configured docker/podman to use the quarn credential helper for " + registry + ".");
        say(ctx.json, "  helper: " + path_text(*shim));
    } else {
        result["shim"] = nullptr;
        say(ctx.json, "✓ Configured credHelpers for " + registry +
                          ", but could not create the docker-credential-quarn shim (" +
                          shim.error() + ").");
        say(ctx.json, "  Create it by hand next to quarn: ln -s quarn docker-credential-quarn");
    }
    emit_result(ctx, std::move(result));
    return ok_unit;
}

}  // namespace quarn
