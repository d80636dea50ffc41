/*
 * Wraps libjpeg's decompressor and compressor in C++ classes that report failures as exceptions.
 * On a fatal error libjpeg calls ErrorExit, which jumps back to RunGuarded, and Guarded then
 * throws JpegLibraryError. Exceptions must not cross libjpeg's C frames, so callbacks park them in
 * the shared JpegErrorState, jump in the same way, and RaiseFailure throws them again. Once
 * failed, an object refuses further guarded calls. A decoder reads the header, may be configured,
 * starts, delivers rows and finishes; an encoder starts, takes rows and finishes.
 */
#include "imaging/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace trovisk {

struct JpegErrorState {
  // Must stay the first member: libjpeg hands back a pointer to it, and the callbacks cast that to
  // the whole state.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int code = 0;  // libjpeg's message number of the fatal error
  int warnings = 0;
  // Warnings that the entropy data ended before the picture did: the input
  // ran out, or a marker came where data were still needed.
  int dataEndedEarly = 0;
  bool failed = false;
  std::exception_ptr pending;  // an exception of the byte reader or writer, raised again after the jump
};

namespace {

constexpr size_t kBufferSize = 16384;

// Stores the code and the formatted text before jumping, because RaiseFailure builds the exception
// from them once libjpeg's frames are gone. libjpeg counts on this function not returning.
void ErrorExit(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
  state->code = cinfo->err->msg_code;
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  // Negative levels are warnings about damaged data; the others are trace messages and are
  // dropped.
  if (level < 0) {
    auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
    ++state->warnings;
    // This function replaces the libjpeg routine that normally keeps num_warnings, so the count is
    // kept up here.
    ++cinfo->err->num_warnings;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER) ++state->dataEndedEarly;
  }
}

// Keeps libjpeg silent; its standard routine prints the message to stderr.
void OutputMessage(j_common_ptr) {}

void InitErrorState(JpegErrorState& state) {
  // Fills in the whole table, including format_message, so it has to run before the three routines
  // are replaced.
  jpeg_std_error(&state.pub);
  state.pub.error_exit = ErrorExit;
  state.pub.emit_message = EmitMessage;
  state.pub.output_message = OutputMessage;
}

using GuardedFn = void (*)(void*);

// The only frame that sets the jump point; what lies between it and libjpeg
// holds nothing with a destructor.
bool RunGuarded(JpegErrorState* state, GuardedFn fn, void* context) {
  // setjmp returns 0 when the jump point is set and 1 when ErrorExit jumps back. fn is called from
  // this same frame, so the jump target still exists while libjpeg runs.
  if (setjmp(state->jump) != 0) return false;
  fn(context);
  return true;
}

[[noreturn]] void RaiseFailure(JpegErrorState* state) {
  state->failed = true;
  // A parked exception takes precedence, since the libjpeg error raised after it served only to
  // get out. The next guarded call finds failed set and throws JpegLibraryError with that libjpeg
  // error's text.
  if (state->pending) {
    std::exception_ptr pending = state->pending;
    state->pending = nullptr;
    std::rethrow_exception(pending);
  }
  throw JpegLibraryError(state->message, state->code);
}

template <class F>
void Guarded(JpegErrorState* state, F&& body) {
  // After a jump the libjpeg object is left in the middle of an operation and must not be
  // continued. The destructors destroy it directly, without coming through here.
  if (state->failed) throw JpegLibraryError(state->message, state->code);
  // A lambda without captures converts to the plain function pointer that RunGuarded takes; the
  // body travels as void*. The body lives in the caller's frame, so a jump skips no destructor of
  // its own captures.
  auto thunk = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
  if (!RunGuarded(state, thunk, &body)) RaiseFailure(state);
}

// Progress monitor handing libjpeg's counters to a C++ handler.
struct ProgressManager {
  // First member, so that cinfo->progress can be cast back to the whole monitor.
  jpeg_progress_mgr pub;
  JpegErrorState* state;
  JpegProgressHandler handler;
};

void ProgressMonitor(j_common_ptr cinfo) {
  auto* monitor = reinterpret_cast<ProgressManager*>(cinfo->progress);
  bool failed = false;
  try {
    monitor->handler({monitor->pub.pass_counter, monitor->pub.pass_limit, monitor->pub.completed_passes,
                      monitor->pub.total_passes});
  } catch (...) {
    monitor->state->pending = std::current_exception();
    failed = true;
  }
  if (failed) ERREXIT(cinfo, JERR_NOTIMPL);  // the pending exception is what the caller sees
}

void InstallProgress(j_common_ptr cinfo, ProgressManager& monitor, JpegErrorState* state, JpegProgressHandler handler) {
  monitor.state = state;
  monitor.handler = std::move(handler);
  monitor.pub.progress_monitor = ProgressMonitor;
  // With an empty handler libjpeg gets no monitor at all, so passing one later also switches
  // progress reports off again.
  cinfo->progress = monitor.handler ? &monitor.pub : nullptr;
}

// Source manager pulling from a JpegByteReader, or reading bytes in memory
// where they lie when there is no reader.
struct SourceManager {
  // First member, so that cinfo->src can be cast back to the whole manager.
  jpeg_source_mgr pub;
  JpegByteReader* reader;
  JpegErrorState* state;
  // True once some input has been available. It separates an empty input, which is an error, from
  // one that breaks off, which is only a warning.
  bool started;
  JOCTET buffer[kBufferSize];
};

void InitSource(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  // A source in memory keeps the value set by Create, because its bytes are available from the
  // start.
  if (src->reader) src->started = false;
}

// libjpeg calls this when the buffered bytes are used up. A source in memory has nothing further
// to give, so its count stays 0 and it goes straight to the end-of-input branch, as does a reader
// that returns 0.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  size_t count = 0;
  bool failed = false;
  if (src->reader) {
    try {
      count = src->reader->Read(src->buffer, kBufferSize);
    } catch (...) {
      src->state->pending = std::current_exception();
      failed = true;
    }
  }
  // Leave the handler before jumping, so no exception stays half caught.
  if (failed) ERREXIT(cinfo, JERR_FILE_READ);
  if (count == 0) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A cut-off file: warn and hand over an end-of-image marker, so what came
    // before still decodes.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // The marker goes into the manager's own buffer, also for a source in memory, so the caller's
    // data are never written to.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    count = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = count;
  src->started = true;
  // FALSE would tell libjpeg to suspend and wait for more data.
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long numBytes) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  if (numBytes <= 0) return;
  size_t remaining = static_cast<size_t>(numBytes);
  // To skip 250 bytes with 100 buffered, the loop drops the 100, refills and leaves 150; with a
  // full refill, 16234 bytes then remain. Past the end of the input each refill supplies the two
  // marker bytes, so the loop still ends.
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
  // First member, so that cinfo->dest can be cast back to the whole manager.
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
  // The jump waits until the catch block has been left, as in FillInputBuffer.
  if (failed) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  // libjpeg calls this when the buffer is full and does not promise that free_in_buffer is up to
  // date, so the full size is written without looking at it.
  Flush(cinfo, kBufferSize);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  // Writes what has gathered since the last full buffer: with 16000 bytes free, 384 are flushed.
  // libjpeg calls this when finishing, so an encoder destroyed without Finish loses that tail.
  size_t count = kBufferSize - dest->pub.free_in_buffer;
  if (count > 0) Flush(cinfo, count);
}

}  // namespace

// Gives fewer bytes near the end and 0 at the end, which FillInputBuffer takes as the end of the
// input.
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
  ProgressManager progress{};
  bool created = false;

  void Create(JpegErrorState* state, JpegByteReader* reader, const void* data, size_t size) {
    std::memset(&cinfo, 0, sizeof cinfo);
    // The error manager must be in place before the create call, which can already fail and would
    // report through it.
    cinfo.err = &state->pub;
    Guarded(state, [this] { jpeg_create_decompress(&cinfo); });
    created = true;
    SourceManager& src = source;
    src.reader = reader;
    src.state = state;
    // Bytes in memory count as delivered input, so running out of them is a warning, while a size
    // of 0 leads to the empty-input error.
    src.started = !reader && size > 0;
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInputBuffer;
    src.pub.skip_input_data = SkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    // A reader starts with nothing buffered, so the first byte libjpeg needs makes it call
    // FillInputBuffer.
    src.pub.bytes_in_buffer = reader ? 0 : size;
    src.pub.next_input_byte = reader ? nullptr : static_cast<const JOCTET*>(data);
    cinfo.src = &src.pub;
  }
};

JpegDecoder::JpegDecoder(JpegByteReader& reader) : err_(std::make_unique<JpegErrorState>()), impl_(std::make_unique<Impl>()) {
  InitErrorState(*err_);
  impl_->Create(err_.get(), &reader, nullptr, 0);
}

// The bytes are read where they lie, without a copy, so the caller must keep them alive until
// decoding is over.
JpegDecoder::JpegDecoder(const void* data, size_t size)
    : err_(std::make_unique<JpegErrorState>()), impl_(std::make_unique<Impl>()) {
  InitErrorState(*err_);
  impl_->Create(err_.get(), nullptr, data, size);
}

JpegDecoder::~JpegDecoder() {
  if (impl_->created) jpeg_destroy_decompress(&impl_->cinfo);
}

void JpegDecoder::ReadHeader() {
  Impl* impl = impl_.get();
  // TRUE makes libjpeg raise an error for a file that holds only tables and no picture.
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

JpegColorSpace JpegDecoder::DefaultOutColorSpace() const {
  // The cast needs JpegColorSpace to use libjpeg's own numbers, as do the casts back in Configure
  // and Start. ReadHeader must have run, since it chooses this default.
  return static_cast<JpegColorSpace>(static_cast<int>(impl_->cinfo.out_color_space));
}

int JpegDecoder::ImageWidth() const { return static_cast<int>(impl_->cinfo.image_width); }
int JpegDecoder::ImageHeight() const { return static_cast<int>(impl_->cinfo.image_height); }
int JpegDecoder::NumComponents() const { return impl_->cinfo.num_components; }

bool JpegDecoder::HasMultipleScans() const {
  Impl* impl = impl_.get();
  bool multiple = false;
  Guarded(err_.get(), [impl, &multiple] { multiple = jpeg_has_multiple_scans(&impl->cinfo); });
  return multiple;
}

void JpegDecoder::SetProgressHandler(JpegProgressHandler handler) {
  InstallProgress(reinterpret_cast<j_common_ptr>(&impl_->cinfo), impl_->progress, err_.get(), std::move(handler));
}

// Belongs between ReadHeader and Start: reading the header fills in libjpeg's defaults, which
// would overwrite anything set earlier.
void JpegDecoder::Configure(const JpegDecodeOptions& o) {
  Impl* impl = impl_.get();
  const JpegDecodeOptions* options = &o;
  Guarded(err_.get(), [impl, options] {
    jpeg_decompress_struct& c = impl->cinfo;
    if (options->outColorSpace != JpegColorSpace::Unknown)
      c.out_color_space = static_cast<J_COLOR_SPACE>(static_cast<int>(options->outColorSpace));
    c.scale_num = 1;
    // Together with the numerator 1 this scales the output down: a denominator of 8 turns a width
    // of 800 into 100.
    c.scale_denom = static_cast<unsigned int>(options->scaleDenom);
    c.dct_method = static_cast<J_DCT_METHOD>(static_cast<int>(options->dct));
    c.do_fancy_upsampling = options->fancyUpsampling ? TRUE : FALSE;
    c.do_block_smoothing = options->blockSmoothing ? TRUE : FALSE;
    c.quantize_colors = options->quantize ? TRUE : FALSE;
    c.desired_number_of_colors = options->colors;
    c.two_pass_quantize = options->twoPass ? TRUE : FALSE;
    c.dither_mode = static_cast<J_DITHER_MODE>(static_cast<int>(options->dither));
    c.enable_2pass_quant = options->enableTwoPass ? TRUE : FALSE;
    c.buffered_image = options->bufferedImage ? TRUE : FALSE;
    const auto& map = options->colormap;
    // A supplied palette counts only when quantizing and with 1 to 256 entries; otherwise libjpeg
    // chooses the colours itself.
    if (options->quantize && !map.empty() && map.size() <= 256) {
      const auto n = static_cast<JDIMENSION>(map.size());
      // Three rows of n samples, one row for each component, hence the swapped indices in the copy
      // below. The memory belongs to libjpeg's image pool and is released with it.
      JSAMPARRAY colormap = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, n, 3);
      for (JDIMENSION i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) colormap[k][i] = map[i][k];
      c.colormap = colormap;
      c.actual_number_of_colors = static_cast<int>(n);
    }
  });
}

void JpegDecoder::CalcOutputDimensions() {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_calc_output_dimensions(&impl->cinfo); });
}

void JpegDecoder::Start() {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_start_decompress(&impl->cinfo); });
}

void JpegDecoder::Start(JpegColorSpace output) {
  impl_->cinfo.out_color_space = static_cast<J_COLOR_SPACE>(static_cast<int>(output));
  Start();
}

int JpegDecoder::RecommendedRows() const { return impl_->cinfo.rec_outbuf_height; }
int JpegDecoder::OutputScanline() const { return static_cast<int>(impl_->cinfo.output_scanline); }
int JpegDecoder::ColorCount() const { return impl_->cinfo.colormap ? impl_->cinfo.actual_number_of_colors : 0; }
int JpegDecoder::ColorMapComponents() const { return impl_->cinfo.out_color_components; }
// Needs a colour map, so ColorCount must be above index.
uint8_t JpegDecoder::ColorMapValue(int component, int index) const { return impl_->cinfo.colormap[component][index]; }

// May return fewer rows than asked for, as libjpeg delivers what it has ready; a caller has to
// loop on the result or on OutputScanline.
int JpegDecoder::ReadScanlines(uint8_t* const* rows, int count) {
  Impl* impl = impl_.get();
  JDIMENSION got = 0;
  Guarded(err_.get(), [impl, rows, count, &got] {
    got = jpeg_read_scanlines(&impl->cinfo, const_cast<JSAMPARRAY>(rows), static_cast<JDIMENSION>(count));
  });
  return static_cast<int>(got);
}

bool JpegDecoder::InputComplete() const {
  Impl* impl = impl_.get();
  bool complete = false;
  Guarded(err_.get(), [impl, &complete] { complete = jpeg_input_complete(&impl->cinfo); });
  return complete;
}

int JpegDecoder::InputScanNumber() const { return impl_->cinfo.input_scan_number; }

// Starts one output pass of buffered-image mode, which FinishOutput ends. libjpeg raises an error
// unless bufferedImage was set before Start.
void JpegDecoder::StartOutput(int scan) {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl, scan] { jpeg_start_output(&impl->cinfo, scan); });
}

void JpegDecoder::FinishOutput() {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_finish_output(&impl->cinfo); });
}

// Meant for use between output passes; the values take effect at the next StartOutput.
void JpegDecoder::SetOutputPass(JpegDctMethod dct, JpegDither dither, bool twoPass, bool newColormap) {
  jpeg_decompress_struct& c = impl_->cinfo;
  c.dct_method = static_cast<J_DCT_METHOD>(static_cast<int>(dct));
  c.dither_mode = static_cast<J_DITHER_MODE>(static_cast<int>(dither));
  c.two_pass_quantize = twoPass ? TRUE : FALSE;
  // libjpeg chooses its quantizer, and with it a new colour map, only when this pointer is null.
  // The old map stays in libjpeg's pool, so nothing is freed here.
  if (newColormap) c.colormap = nullptr;
}

// Decodes the entropy data into coefficients without producing pixels, in place of Start. The
// arrays stay with libjpeg; damage shows through Warnings, DataEndedEarly or an exception.
void JpegDecoder::ReadCoefficients() {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_read_coefficients(&impl->cinfo); });
}

int JpegDecoder::OutputWidth() const { return static_cast<int>(impl_->cinfo.output_width); }
int JpegDecoder::OutputHeight() const { return static_cast<int>(impl_->cinfo.output_height); }
int JpegDecoder::OutputComponents() const { return impl_->cinfo.output_components; }
int JpegDecoder::DensityUnit() const { return impl_->cinfo.density_unit; }
int JpegDecoder::XDensity() const { return impl_->cinfo.X_density; }
int JpegDecoder::YDensity() const { return impl_->cinfo.Y_density; }
int JpegDecoder::Warnings() const { return err_->warnings; }

bool JpegDecoder::DataEndedEarly() const { return err_->dataEndedEarly > 0; }

void JpegDecoder::ReadScanline(uint8_t* row) {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl, row] {
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&impl->cinfo, rows, 1);
  });
}

// Outside buffered-image mode libjpeg raises an error here when rows are still unread, so a caller
// that stops early destroys the decoder instead.
void JpegDecoder::Finish() {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_finish_decompress(&impl->cinfo); });
}

// ---------------------------------------------------------------- encoder

struct JpegEncoder::Impl {
  jpeg_compress_struct cinfo;
  DestinationManager dest;
  ProgressManager progress{};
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
  // Only the address is kept, so the writer must outlive the encoder.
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

namespace {

// The parameters of a compression, everything but starting it.
void SetParameters(jpeg_compress_struct& c, const JpegEncodeParams& params) {
  c.image_width = static_cast<JDIMENSION>(params.width);
  c.image_height = static_cast<JDIMENSION>(params.height);
  c.input_components = params.components;
  c.in_color_space = params.inColorSpace != JpegColorSpace::Unknown
                         ? static_cast<J_COLOR_SPACE>(static_cast<int>(params.inColorSpace))
                     : params.components == 1 ? JCS_GRAYSCALE
                                              : JCS_RGB;
  // Derives its defaults from in_color_space, which must be set before it. It also resets density,
  // quality and coding options, so those must follow.
  jpeg_set_defaults(&c);
  if (params.grayscale) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  if (!params.defaultDensity) {
    c.density_unit = static_cast<UINT8>(params.densityUnit);
    c.X_density = static_cast<UINT16>(params.xDensity);
    c.Y_density = static_cast<UINT16>(params.yDensity);
  }
  // TRUE limits the quantization values to 255, as baseline JPEG requires.
  jpeg_set_quality(&c, params.quality, TRUE);
  // Builds its scan script from the stored colour space, so it has to come after
  // jpeg_set_colorspace.
  if (params.progressive) jpeg_simple_progression(&c);
  c.optimize_coding = params.optimizeCoding ? TRUE : FALSE;
}

}  // namespace

void JpegEncoder::Start(const JpegEncodeParams& p) {
  Impl* impl = impl_.get();
  const JpegEncodeParams* params = &p;
  Guarded(err_.get(), [impl, params] {
    SetParameters(impl->cinfo, *params);
    // TRUE has all tables written, so the result can be decoded on its own.
    jpeg_start_compress(&impl->cinfo, TRUE);
  });
}

// Sets up an encoder without starting it and reads back what libjpeg chose for these parameters;
// no picture data are produced and the writer only satisfies the constructor.
JpegEncoderSetup DescribeJpegEncoder(const JpegEncodeParams& p) {
  JpegStringWriter nowhere;
  JpegEncoder encoder(nowhere);
  JpegEncoderSetup setup;
  struct Context {
    jpeg_compress_struct* c;
    const JpegEncodeParams* params;
    JpegEncoderSetup* setup;
  } context{&encoder.impl_->cinfo, &p, &setup};
  Guarded(encoder.err_.get(), [&context] {
    jpeg_compress_struct& c = *context.c;
    JpegEncoderSetup& s = *context.setup;
    SetParameters(c, *context.params);
    for (int i = 0; i < c.num_components; ++i) {
      const jpeg_component_info& info = c.comp_info[i];
      s.components.push_back({info.h_samp_factor, info.v_samp_factor, info.quant_tbl_no, info.dc_tbl_no,
                              info.ac_tbl_no});
    }
    for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
      if (!c.quant_tbl_ptrs[t]) continue;
      s.quantUsed[t] = true;
      // libjpeg keeps these values in natural row order, not in the zigzag order of the file.
      for (int k = 0; k < DCTSIZE2; ++k) s.quant[t][k] = c.quant_tbl_ptrs[t]->quantval[k];
    }
    auto copy = [](const JHUFF_TBL* from, JpegEncoderSetup::HuffmanTable& to) {
      if (!from) return;
      to.used = true;
      int count = 0;
      // bits[l] is the number of codes of length l, so the sum is the number of values in use. The
      // cap of 256 keeps the copy within huffval.
      for (int l = 1; l <= 16; ++l) count += to.bits[l] = from->bits[l];
      to.values.assign(from->huffval, from->huffval + std::min(count, 256));
    };
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
      copy(c.dc_huff_tbl_ptrs[t], s.dc[t]);
      copy(c.ac_huff_tbl_ptrs[t], s.ac[t]);
    }
    s.jfifMarker = c.write_JFIF_header;
    s.adobeMarker = c.write_Adobe_marker;
    // Stays false for grey output and for input that is already YCbCr, where no conversion from
    // RGB or BGR takes place.
    s.ycc = c.jpeg_color_space == JCS_YCbCr && (c.in_color_space == JCS_RGB || c.in_color_space == JCS_EXT_BGR);
    // SetParameters gets a scan script only from jpeg_simple_progression, so a null pointer means
    // sequential coding.
    s.progressive = c.scan_info != nullptr;
    s.optimizeCoding = c.optimize_coding;
    s.arithmetic = c.arith_code;
    s.islowDct = c.dct_method == JDCT_ISLOW;
    s.restartInterval = c.restart_interval;
    s.restartRows = c.restart_in_rows;
    s.smoothing = c.smoothing_factor;
  });
  return setup;
}

void JpegEncoder::WriteScanline(const uint8_t* row) {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl, row] {
    // libjpeg's row type is not const, but it only reads the samples when compressing.
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row)};
    jpeg_write_scanlines(&impl->cinfo, rows, 1);
  });
}

void JpegEncoder::SetProgressHandler(JpegProgressHandler handler) {
  InstallProgress(reinterpret_cast<j_common_ptr>(&impl_->cinfo), impl_->progress, err_.get(), std::move(handler));
}

// Rows beyond the height given to Start are not taken, so the result can be smaller than count.
int JpegEncoder::WriteScanlines(const uint8_t* const* rows, int count) {
  Impl* impl = impl_.get();
  JDIMENSION done = 0;
  Guarded(err_.get(), [impl, rows, count, &done] {
    done = jpeg_write_scanlines(&impl->cinfo, const_cast<JSAMPARRAY>(rows), static_cast<JDIMENSION>(count));
  });
  return static_cast<int>(done);
}

// Writes the remaining data through TermDestination, so an exception of the writer can still
// surface here. libjpeg raises an error when fewer rows than the declared height were written.
void JpegEncoder::Finish() {
  Impl* impl = impl_.get();
  Guarded(err_.get(), [impl] { jpeg_finish_compress(&impl->cinfo); });
}

}  // namespace trovisk
