#include "imaging/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace trovisk {

struct JpegErrorState {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings = 0;
  bool failed = false;
  std::exception_ptr pending;  // an exception of the byte reader or writer, raised again after the jump
};

namespace {

constexpr size_t kBufferSize = 16384;

void ErrorExit(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
    ++state->warnings;
    ++cinfo->err->num_warnings;
  }
}

void OutputMessage(j_common_ptr) {}

void InitErrorState(JpegErrorState& state) {
  jpeg_std_error(&state.pub);
  state.pub.error_exit = ErrorExit;
  state.pub.emit_message = EmitMessage;
  state.pub.output_message = OutputMessage;
}

using GuardedFn = void (*)(void*);

// The only frame that sets the jump point; what lies between it and libjpeg
// holds nothing with a destructor.
bool RunGuarded(JpegErrorState* state, GuardedFn fn, void* context) {
  if (setjmp(state->jump) != 0) return false;
  fn(context);
  return true;
}

[[noreturn]] void RaiseFailure(JpegErrorState* state) {
  state->failed = true;
  if (state->pending) {
    std::exception_ptr pending = state->pending;
    state->pending = nullptr;
    std::rethrow_exception(pending);
  }
  throw JpegLibraryError(state->message);
}

template <class F>
void Guarded(JpegErrorState* state, F&& body) {
  if (state->failed) throw JpegLibraryError(state->message);
  auto thunk = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
  if (!RunGuarded(state, thunk, &body)) RaiseFailure(state);
}

// Source manager pulling from a JpegByteReader.
struct SourceManager {
  jpeg_source_mgr pub;
  JpegByteReader* reader;
  JpegErrorState* state;
  bool started;
  JOCTET buffer[kBufferSize];
};

void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<SourceManager*>(cinfo->src)->started = false; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  size_t count = 0;
  bool failed = false;
  try {
    count = src->reader->Read(src->buffer, kBufferSize);
  } catch (...) {
    src->state->pending = std::current_exception();
    failed = true;
  }
  // Leave the handler before jumping, so no exception stays half caught.
  if (failed) ERREXIT(cinfo, JERR_FILE_READ);
  if (count == 0) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A cut-off file: warn and hand over an end-of-image marker, so what came
    // before still decodes.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    count = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = count;
  src->started = true;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long numBytes) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  if (numBytes <= 0) return;
  size_t remaining = static_cast<size_t>(numBytes);
  while (remaining > src->pub.bytes_in_buffer) {
    remaining -= src->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += remaining;
  src->pub.bytes_in_buffer -= remaining;
}

void TermSource(j_decompress_ptr) {}

// Destination manager pushing to a JpegByteWriter.
struct DestinationManager {
  jpeg_destination_mgr pub;
  JpegByteWriter* writer;
  JpegErrorState* state;
  JOCTET buffer[kBufferSize];
};

void Flush(j_compress_ptr cinfo, size_t count) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  bool failed = false;
  try {
    dest->writer->Write(dest->buffer, count);
  } catch (...) {
    dest->state->pending = std::current_exception();
    failed = true;
  }
  if (failed) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  Flush(cinfo, kBufferSize);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  size_t count = kBufferSize - dest->pub.free_in_buffer;
  if (count > 0) Flush(cinfo, count);
}

}  // namespace

size_t JpegMemoryReader::Read(uint8_t* buffer, size_t count) {
  size_t n = std::min(count, size_ - pos_);
  if (n > 0) std::memcpy(buffer, data_ + pos_, n);
  pos_ += n;
  return n;
}

// ---------------------------------------------------------------- decoder

struct JpegDecoder::Impl {
  jpeg_decompress_struct cinfo;
  SourceManager source;
  bool created = false;
};

JpegDecoder::JpegDecoder(JpegByteReader& reader) : err_(std::make_unique<JpegErrorState>()), impl_(std::make_unique<Impl>()) {
  InitErrorState(*err_);
  std::memset(&impl_->cinfo, 0, sizeof impl_->cinfo);
  impl_->cinfo.err = &err_->pub;
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_create_decompress(&impl->cinfo); });
  impl->created = true;
  SourceManager& src = impl->source;
  src.reader = &reader;
  src.state = err_.get();
  src.started = false;
  src.pub.init_source = InitSource;
  src.pub.fill_input_buffer = FillInputBuffer;
  src.pub.skip_input_data = SkipInputData;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = TermSource;
  src.pub.bytes_in_buffer = 0;
  src.pub.next_input_byte = nullptr;
  impl->cinfo.src = &src.pub;
}

JpegDecoder::~JpegDecoder() {
  if (impl_->created) jpeg_destroy_decompress(&impl_->cinfo);
}

void JpegDecoder::ReadHeader() {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_read_header(&impl->cinfo, TRUE); });
}

JpegColorSpace JpegDecoder::SourceColorSpace() const {
  switch (impl_->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: return JpegColorSpace::Grayscale;
    case JCS_RGB: return JpegColorSpace::Rgb;
    case JCS_YCbCr: return JpegColorSpace::YCbCr;
    case JCS_CMYK: return JpegColorSpace::Cmyk;
    case JCS_YCCK: return JpegColorSpace::Ycck;
    default: return JpegColorSpace::Unknown;
  }
}

void JpegDecoder::Start(JpegColorSpace output) {
  Impl* impl = impl_.get();
  impl->cinfo.out_color_space = static_cast<J_COLOR_SPACE>(static_cast<int>(output));
  Guarded(err_.get(), [impl] { jpeg_start_decompress(&impl->cinfo); });
}

int JpegDecoder::OutputWidth() const { return static_cast<int>(impl_->cinfo.output_width); }
int JpegDecoder::OutputHeight() const { return static_cast<int>(impl_->cinfo.output_height); }
int JpegDecoder::OutputComponents() const { return impl_->cinfo.output_components; }
int JpegDecoder::DensityUnit() const { return impl_->cinfo.density_unit; }
int JpegDecoder::XDensity() const { return impl_->cinfo.X_density; }
int JpegDecoder::YDensity() const { return impl_->cinfo.Y_density; }
int JpegDecoder::Warnings() const { return err_->warnings; }

void JpegDecoder::ReadScanline(uint8_t* row) {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl, row] {
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&impl->cinfo, rows, 1);
  });
}

void JpegDecoder::Finish() {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_finish_decompress(&impl->cinfo); });
}

// ---------------------------------------------------------------- encoder

struct JpegEncoder::Impl {
  jpeg_compress_struct cinfo;
  DestinationManager dest;
  bool created = false;
};

JpegEncoder::JpegEncoder(JpegByteWriter& writer) : err_(std::make_unique<JpegErrorState>()), impl_(std::make_unique<Impl>()) {
  InitErrorState(*err_);
  std::memset(&impl_->cinfo, 0, sizeof impl_->cinfo);
  impl_->cinfo.err = &err_->pub;
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_create_compress(&impl->cinfo); });
  impl->created = true;
  DestinationManager& dest = impl->dest;
  dest.writer = &writer;
  dest.state = err_.get();
  dest.pub.init_destination = InitDestination;
  dest.pub.empty_output_buffer = EmptyOutputBuffer;
  dest.pub.term_destination = TermDestination;
  impl->cinfo.dest = &dest.pub;
}

JpegEncoder::~JpegEncoder() {
  if (impl_->created) jpeg_destroy_compress(&impl_->cinfo);
}

void JpegEncoder::Start(const JpegEncodeParams& p) {
  Impl* impl = impl_.get();
  const JpegEncodeParams* params = &p;
  Guarded(err_.get(), [impl, params] {
    jpeg_compress_struct& c = impl->cinfo;
    c.image_width = static_cast<JDIMENSION>(params->width);
    c.image_height = static_cast<JDIMENSION>(params->height);
    c.input_components = params->components;
    c.in_color_space = params->components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    c.density_unit = static_cast<UINT8>(params->densityUnit);
    c.X_density = static_cast<UINT16>(params->xDensity);
    c.Y_density = static_cast<UINT16>(params->yDensity);
    jpeg_set_quality(&c, params->quality, TRUE);
    if (params->progressive) jpeg_simple_progression(&c);
    c.optimize_coding = params->optimizeCoding ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
  });
}

void JpegEncoder::WriteScanline(const uint8_t* row) {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl, row] {
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row)};
    jpeg_write_scanlines(&impl->cinfo, rows, 1);
  });
}

void JpegEncoder::Finish() {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_finish_compress(&impl->cinfo); });
}

}  // namespace trovisk
