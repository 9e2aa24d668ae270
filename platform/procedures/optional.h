// An optional parameter of a procedure: empty when the caller leaves it out.
#pragma once

#include <optional>

template <typename T>
using Optional = std::optional<T>;
