// secrets: the secret environment values of one app, kept by the platform as
// one project secret named "app-{app}". Every change reads the whole key map,
// changes it locally and writes the whole map back; then the app is
// redeployed from app.toml unless the change is staged.
//
// Values never reach the terminal: `list` shows key names, and no message
// quotes a value or an argument that may hold one.
#pragma once

#include <map>
#include <string>

#include "api/session.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

// Key to value, in ascending byte order of the keys. A value is the JSON value
// the platform holds, whatever its type, so that a change writes back every
// value it does not touch as it was read; the values a change sets are texts.
using KeyMap = std::map<std::string, json>;

// "/v1/projects/{project}/secrets"
std::string secrets_path(const std::string& project);
// "/v1/projects/{project}/secrets/{id}/reveal"
std::string secret_reveal_path(const std::string& project, const std::string& id);

// The stored keys of the secret `name`; the empty map when there is none.
// Strict, because every caller writes the map back: an answer that never
// arrived whole fails with kind `network`, one that is not JSON or not valid
// UTF-8, holds a number that would be written back rounded or has no object
// `data` with kind `failure`, both saying "... could
// not be read ... nothing was changed", instead of reading as empty or as
// repaired text.
Result<KeyMap> reveal_secret(const Session& session, const std::string& project,
                             const std::string& name);

// Makes the stored secret `name` hold exactly `keys`: created, updated, or
// deleted when `keys` is empty.
Result<Unit> put_secret(const Session& session, const std::string& project, const std::string& name,
                        const KeyMap& keys);

}  // namespace quarn
