/*
 * Builds the model that `init` writes and creates app.toml from it. The app name comes from the
 * option or the current folder, and `init_model` fills the defaults. `init_app_toml` refuses when
 * the file is there, then renders the model, writes it as a new file, and reports both in text and
 * as a result.
 */
#include "config/init_app_toml.hpp"

#include <filesystem>
#include <system_error>

#include "config/app_toml_writer.hpp"
#include "config/file_io.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr std::int64_t k_default_port = 8080;

std::string folder_name_or_app() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    // For example, at the root folder the file name is empty, and when the current folder cannot
    // be found, "app" is used.
    if (error) return "app";
    const std::string name = folder.filename().string();
    if (name.empty() || name == "." || name == "..") return "app";
    return lossy_utf8(name);
}

bool anything_named_app_toml() {
    std::error_code error;
    // `exists` follows links and yields false on error, so a dangling link passes this check;
    // `write_new_file` still refuses it because it opens with O_EXCL.
    return std::filesystem::exists(k_app_toml_file, error);
}

}  // namespace

// Texts go through lossy_utf8 so that the model, the file (TOML holds only
// UTF-8) and the reported result all carry the same name.
AppToml init_model(const InitOptions& options) {
    AppToml model;
    model.app = options.name ? lossy_utf8(*options.name) : folder_name_or_app();
    model.kind = lossy_utf8(options.kind);
    if (options.image) model.deploy.image = lossy_utf8(*options.image);
    // Any other kind leaves the port absent, and a given port is ignored.
    if (options.kind == "web") model.http.port = options.port.value_or(k_default_port);
    // An empty checks table makes the rendered file hold an empty [http.checks] section for the
    // user to fill in.
    model.http.checks = HttpChecks{};
    model.scale.replicas = 1;
    return model;
}

Result<Unit> init_app_toml(const InitOptions& options, const RunCtx& ctx) {
    if (anything_named_app_toml()) {
        return Err{make_error(ErrorKind::conflict,
                              "app.toml already exists (edit it, or delete it to re-init)")};
    }
    const AppToml model = init_model(options);
    // The checks are repeated through the UTF-8 cleaning in `init_model`, so the name reported
    // below matches the one written.
    auto written = write_new_file(k_app_toml_file, render_app_toml(model));
    if (!written) {
        return Err{make_error(ErrorKind::failure, "cannot write app.toml: " + written.error())};
    }
    say(ctx.json, std::string("✓ Wrote ") + k_app_toml_file + " for app '" + model.app + "'.");
    emit_result(ctx, {{"app", model.app}, {"file", k_app_toml_file}, {"kind", model.kind}});
    return ok_unit;
}

}  // namespace quarn
