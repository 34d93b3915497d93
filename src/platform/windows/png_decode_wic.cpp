/*
 * Decodes a PNG into straight RGBA8 pixels with the Windows Imaging Component, from the bytes that
 * read_checked_png returns. The stream, decoder, frame and converter form a chain, each built on
 * the one before, and CopyPixels at its end fills the pixel buffer. Every imaging call passes
 * through check, which turns a failed HRESULT into a RasterLoadError naming the step. The result
 * carries the frame and the digests of both the encoded file and the decoded pixels.
 */
#include <windows.h>
// windows.h first: the imaging headers need its types.
#include <wincodec.h>

#include <cstdio>
#include <string>

#include "platform/png_decode.h"
#include "platform/sha256.h"

namespace hq7::platform::windows {
namespace {

[[noreturn]] void call_failed(RasterErrorKind kind, const char* step, HRESULT result) {
  // An HRESULT prints as at most eight hex digits, so 16 characters leave room for the terminator.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(result));
  throw RasterLoadError(kind, std::string(step) + " failed (HRESULT 0x" + hex + ")");
}

void check(HRESULT result, const char* step) {
  // FAILED tests only the sign, so success codes other than S_OK pass as well.
  if (FAILED(result)) call_failed(RasterErrorKind::kImagingCall, step, result);
}

// Owns one COM interface pointer.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  // For a call that stores a new pointer. Use it only while empty: an interface already held would
  // be overwritten without its Release.
  Interface** out() { return &pointer_; }
  void** out_void() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

// COM for this thread, multithreaded. A thread already in the other mode is used as it is and
// left initialised.
class ComScope {
 public:
  ComScope() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // This result adds no initialisation to the thread, so CoUninitialize must not follow;
    // initialised_ stays false.
    if (result == RPC_E_CHANGED_MODE) return;
    if (FAILED(result)) call_failed(RasterErrorKind::kSystemService, "CoInitializeEx", result);
    // S_FALSE, for a thread already initialised in this mode, counts as success and also needs its
    // matching CoUninitialize.
    initialised_ = true;
  }
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_ = false;
};

}  // namespace

DecodedPng decode_verified_png(const std::filesystem::path& path, const PngExpectation& expectation,
                               const PngLimits& limits) {
  CheckedPng checked = read_checked_png(path, expectation, limits);
  const ComScope com;

  // Every imaging object is released before COM is uninitialised.
  DecodedPng decoded;
  {
    ComPtr<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, factory.out_void()),
          "Create WIC factory");
    ComPtr<IWICStream> stream;
    check(factory->CreateStream(stream.out()), "Create WIC stream");
    // The stream reads from this memory without copying it, so checked.bytes must stay unchanged
    // until the stream is released at the end of the block.
    check(stream->InitializeFromMemory(checked.bytes.data(),
                                       static_cast<DWORD>(checked.bytes.size())),
          "Initialize WIC stream");
    ComPtr<IWICBitmapDecoder> decoder;
    check(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                           decoder.out()),
          "Decode PNG");
    GUID container{};
    check(decoder->GetContainerFormat(&container), "Read container format");
    // The factory picks a decoder by the content, so another image format it knows could get this
    // far.
    if (container != GUID_ContainerFormatPng)
      throw RasterLoadError(RasterErrorKind::kFormat, "WIC input is not PNG");
    UINT frame_count = 0;
    check(decoder->GetFrameCount(&frame_count), "Read frame count");
    if (frame_count != 1)
      throw RasterLoadError(RasterErrorKind::kFormat, "Expected exactly one raster frame");
    ComPtr<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, frame.out()), "Read PNG frame");
    UINT width = 0;
    UINT height = 0;
    check(frame->GetSize(&width, &height), "Read decoded dimensions");
    if (width != expectation.width || height != expectation.height)
      throw RasterLoadError(RasterErrorKind::kDimensions, "WIC dimensions mismatch");
    ComPtr<IWICFormatConverter> converter;
    check(factory->CreateFormatConverter(converter.out()), "Create RGBA converter");
    // RGBA, not PRGBA: the colours are not multiplied by alpha. The converter only records the
    // conversion here; the work is done when pixels are copied.
    check(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom),
          "Convert to straight RGBA8");

    auto raster = std::make_shared<RasterFrame>();
    raster->width = width;
    raster->height = height;
    raster->pixels.assign(static_cast<std::size_t>(checked.decoded_bytes), 0);
    // The second argument is the row stride, four bytes a pixel with no padding: a width of 640
    // gives 2560. The call fails if the buffer is too small for all rows.
    check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(raster->pixels.size()),
                                raster->pixels.data()),
          "Copy RGBA pixels");
    // Hashed before the move below, which leaves raster empty.
    decoded.pixels_sha256 = sha256_hex(raster->pixels);
    decoded.frame = std::move(raster);
  }
  decoded.encoded_sha256 = std::move(checked.encoded_sha256);
  decoded.encoded_size = checked.bytes.size();
  return decoded;
}

}  // namespace hq7::platform::windows
