// Reading a system file into a SystemModel.
#pragma once

#include "platform/sim/sim_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::sim {

// Reads the statements of text. On a fault returns false and sets error to
// "LABEL:LINE: what is wrong" (or "LABEL: what is wrong" for the file as a
// whole); label names the file in that message. A message quotes at most a
// short, printable piece of the text.
bool parseSystemText(std::string_view text, const std::string &label, SystemModel &model,
                     std::string &error);

// Reads the file at path; messages name it as path.
bool readSystemFile(const std::string &path, SystemModel &model, std::string &error);

}  // namespace platform::sim
