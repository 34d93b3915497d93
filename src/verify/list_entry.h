#pragma once

// Entries of the window's lists that the runs click by index (overlay cells, start-screen items):
// an index past the end raises std::out_of_range naming the list, not the library's own text.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hq7 {

template <typename Entry>
const Entry& list_entry(const std::vector<Entry>& list, std::size_t index,
                        std::string_view list_name) {
  if (index >= list.size())
    throw std::out_of_range("No " + std::string(list_name) + " " + std::to_string(index));
  return list[index];
}

}  // namespace hq7
