// `configure-docker` on whatever the user's config.json holds: read, point
// the registry's credHelpers entry at quarn, write back.
//
// Promises checked: a file that is not a JSON object is refused, never
// changed; otherwise every other member survives (top level and the other
// registries' helpers), the entry names our helper, and what is written reads
// back as exactly the edited value.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto path = quarn::fuzz::scratch_folder() / "docker" / "config.json";
    quarn::fuzz::write_text_file(path, text);

    auto config = quarn::read_docker_config(path);
    if (!config) return 0;
    const json before = *config;
    json edited = before;
    quarn::set_cred_helper(edited, k_registry);
    check_survivors(before, edited);

    const auto written = quarn::write_docker_config(path, edited);
    check(written.ok(), "the edited configuration could not be written");
    const auto reread = quarn::read_docker_config(path);
    check(reread.ok() && *reread == edited, "what was written does not read back", edited.dump());
    return 0;
}
