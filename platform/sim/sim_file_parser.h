// Reading a system file into a SystemModel.
#pragma once

#include "platform/sim/sim_model.h"

#include <string>
#include <string_view>

namespace platform::sim {

// Reads the statements of text. On a fault returns false and sets error to
// "LABEL:LINE: what is wrong"; label names the file in that message.
bool parseSystemText(std::string_view text, const std::string &label, SystemModel &model,
                     std::string &error);

// Reads the file at path; messages name it as path.
bool readSystemFile(const std::string &path, SystemModel &model, std::string &error);

}  // namespace platform::sim
