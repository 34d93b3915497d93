/*
 * Converts code page 932 bytes to UTF-16 through iconv and gives a result only if the whole input
 * converts. Converter closes the conversion on each way out.
 */
#include <iconv.h>

#include <vector>

#include "platform/code_page_932.h"

namespace hq7::platform::detail {
namespace {

class Converter {
 public:
  Converter() : handle_(iconv_open("UTF-16LE", "CP932")) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

std::optional<std::u16string> system_decode_code_page_932(std::span<const std::uint8_t> bytes) {
  const Converter converter;
  if (!converter.valid()) return std::nullopt;
  // Every byte gives at most one UTF-16 unit (code page 932 has no character outside the basic
  // plane).
  std::vector<char> in(bytes.begin(), bytes.end());
  // Two bytes for each possible unit, so iconv cannot run out of room; the two extra keep the
  // buffer from being empty when the input is.
  std::vector<char> out(2 * bytes.size() + 2);
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  if (iconv(converter.get(), &in_at, &in_left, &out_at, &out_left) ==
          static_cast<std::size_t>(-1) ||
      in_left != 0)
    return std::nullopt;
  const std::size_t produced = out.size() - out_left;
  std::u16string result(produced / 2, u'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    // Low byte first: 0x42, 0x30 gives 0x3042. Without the casts to uint8_t a negative char would
    // spread its sign into the high bits.
    result[i] = static_cast<char16_t>(static_cast<std::uint8_t>(out[2 * i]) |
                                      (static_cast<std::uint8_t>(out[2 * i + 1]) << 8));
  }
  return result;
}

}  // namespace hq7::platform::detail
