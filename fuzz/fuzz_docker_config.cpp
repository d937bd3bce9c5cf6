// `configure-docker` on whatever the user's config.json holds: read, point
// the registry's credHelpers entry at quarn, write back.
//
// Promises checked: a file that is not a JSON object is refused, never
// changed; otherwise every other member survives (top level and the other
// registries' helpers, each number as the text it had), the entry names our
// helper, what is written reads back as exactly the edited value (written
// again, it gives the same bytes), and read by the JSON library it holds the
// same values as the file did, but for the entry.
#include <string>

#include "registry/configure_docker.hpp"
#include "support/fuzz_support.hpp"

namespace {

using quarn::json;
using quarn::fuzz::check;

constexpr const char* k_registry = "registry.quarn.dev";

void check_survivors(const json& before, const json& after) {
    for (const auto& [name, value] : before.items()) {
        if (name == "credHelpers") continue;
        check(after.contains(name) && after[name] == value, "a member was lost or changed", name);
    }
    check(after.size() == before.size() + (before.contains("credHelpers") ? 0 : 1),
          "members were added", after.dump());
    const json& helpers = after["credHelpers"];
    check(helpers.is_object() && helpers[k_registry] == "quarn", "the helper entry is not ours");
    const json& old_helpers = before.value("credHelpers", json());
    if (!old_helpers.is_object()) return;
    for (const auto& [name, value] : old_helpers.items()) {
        if (name == k_registry) continue;
        check(helpers.contains(name) && helpers[name] == value,
              "another registry's helper was lost", name);
    }
}

// The library's own reading of the file, numbers as values, sees the edit
// and nothing else: no number was taken for another, no string was touched.
void check_values(std::string_view original, const std::string& written) {
    json before = json::parse(original, nullptr, false);
    if (before.is_discarded()) return;  // a number the library cannot hold (1e400)
    quarn::set_cred_helper(before, k_registry);
    check(json::parse(written, nullptr, false) == before, "a value changed", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto path = quarn::fuzz::scratch_folder() / "docker" / "config.json";
    quarn::fuzz::write_text_file(path, text);

    auto config = quarn::read_docker_config(path);
    if (!config) return 0;
    quarn::DockerConfig edited = *config;
    quarn::set_cred_helper(edited.document, k_registry);
    check_survivors(config->document, edited.document);

    const auto written = quarn::write_docker_config(path, edited);
    check(written.ok(), "the edited configuration could not be written");
    const std::string written_text = quarn::docker_config_text(edited);
    const auto reread = quarn::read_docker_config(path);
    check(reread.ok() && quarn::docker_config_text(*reread) == written_text,
          "what was written does not read back", written_text);
    check_values(text, written_text);
    return 0;
}
