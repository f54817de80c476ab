/*
 * Draws vertex buffers into a Qt window through an OpenGL 3.3 core context. The Create calls only
 * check and store what they are given, or make the native window. The context, program and uniform
 * buffer are built by the first BeginFrame that finds the window exposed. A frame runs BeginFrame,
 * Clear and Draw, then Present; drawing_ tells the later calls whether BeginFrame left a context
 * current. Vertex data stays in VertexBuffer objects on the CPU side, and Draw copies it to OpenGL
 * when it is new or has changed.
 */
#include "vocamo/gl_device.h"

#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QWindow>
#include <dlfcn.h>
#include <link.h>

#include <map>
#include <string_view>

#include "vocamo/dx_renderer.h"

#ifndef GL_MULTISAMPLE
#define GL_MULTISAMPLE 0x809D
#endif

// The shader sources live in this static library's resources, which the linker would drop
// without a reference.
static void InitShaderResources() { Q_INIT_RESOURCE(shaders); }

namespace vocamo::render {

namespace {

// One sample means no multisampling, so 0 and 1 both ask for 0 samples, while 4 asks for 4. No
// depth or stencil bits are requested because BuildContext turns both tests off. Swap interval 0
// keeps swapBuffers from waiting for the vertical refresh.
QSurfaceFormat FormatFor(uint32_t samples) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(0);
  format.setStencilBufferSize(0);
  format.setSamples(samples > 1 ? int(samples) : 0);
  format.setSwapInterval(0);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return format;
}

// Qt treats a requested format as a wish, so the format actually obtained is checked. Versions
// compare as pairs: 3.3 and 4.0 pass, 3.2 does not.
bool IsCore33(const QSurfaceFormat& format) {
  return format.renderableType() == QSurfaceFormat::OpenGL && format.version() >= qMakePair(3, 3) &&
         format.profile() == QSurfaceFormat::CoreProfile;
}

// Mesa unloads its driver when the X connection closes, after which the allocations it keeps
// for the process can no longer be told apart from leaks of ours. Loaded drivers stay resident.
void KeepDriversLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        // RTLD_NOLOAD loads nothing new and only finds a library already in the process;
        // RTLD_NODELETE then marks it as resident. The handle is not needed afterwards.
        if (name.ends_with("_dri.so")) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // Zero continues the walk to the next loaded library.
        return 0;
      },
      nullptr);
}

}  // namespace

// Tries a real context once per sample count and remembers the answer, false included, for the
// rest of the process. The lock is held during the probe, so a second caller waits for the result
// instead of probing as well. The platform name is known only once a QGuiApplication exists.
bool OpenGLAvailable(uint32_t samples) {
  static std::mutex mutex;
  static std::map<uint32_t, bool> known;
  std::lock_guard lock(mutex);
  if (auto it = known.find(samples); it != known.end()) return it->second;
  bool available = false;
  const QString platform = QGuiApplication::platformName();
  // A GL surface shown on these platforms crashes or shows nothing.
  if (platform != "offscreen" && platform != "minimal" && QOpenGLContext::supportsThreadedOpenGL()) {
    QOpenGLContext probe;
    probe.setFormat(FormatFor(samples));
    available = probe.create() && IsCore33(probe.format());
    // Creating the probe is what loads the driver, so it is pinned here, before the probe is
    // destroyed at the end of the block.
    KeepDriversLoaded();
  }
  known[samples] = available;
  return available;
}

// OpenGL names that live and die with one context. DestroyContext drops them together, and the
// next BuildContext starts with an empty set.
struct GLDevice::GL {
  struct Buffer {
    // Weak, so this entry does not keep the vertex buffer alive; once it expires, BeginFrame
    // deletes the OpenGL name.
    std::weak_ptr<const VertexBuffer> owner;
    GLuint name = 0;
    // Version of the data last uploaded; a difference from the owner's version makes Draw upload
    // again.
    uint64_t version = 0;
  };
  QOpenGLExtraFunctions* f = nullptr;
  GLuint program = 0, vao = 0, ubo = 0;
  // Keyed by VertexBuffer::Id, which comes from a rising counter, so a new buffer at a reused
  // address is not mistaken for an old one.
  std::map<uint64_t, Buffer> buffers;
};

GLDevice::GLDevice(GLSurface& surface, std::function<void(const std::string&)> failure)
    : surface_(surface), failure_(std::move(failure)) {}

GLDevice::~GLDevice() = default;

HResult GLDevice::CreateDeviceAndSwapChain(const SwapChainDesc& desc) {
  if (!surface_.window || !OpenGLAvailable(desc.sampleCount)) return E_FAIL;
  format_ = FormatFor(desc.sampleCount);
  // The sample count is fixed when the native window is made: a changed count remakes it.
  if (surface_.window->handle() && surface_.window->requestedFormat().samples() != format_.samples()) {
    surface_.window->destroy();
  }
  // The format takes effect when the native window is created, so it must be set before create().
  surface_.window->setFormat(format_);
  if (!surface_.window->handle()) surface_.window->create();
  return surface_.window->handle() ? S_OK : E_FAIL;
}

// Checks the size only; nothing is allocated because the surface has no depth buffer.
HResult GLDevice::CreateDepthStencilBuffer(int32_t width, int32_t height, uint32_t, uint32_t) {
  return width > 0 && height > 0 ? S_OK : E_INVALIDARG;
}

// Culling and winding are read from this in BuildContext, so a change to them reaches OpenGL with
// the next context. The multisample and line flags are read at each Draw.
HResult GLDevice::CreateRasterizerState(const RasterizerDesc& desc) {
  raster_ = desc;
  return S_OK;
}

// Registers the resources once, even with several threads calling, and reports a missing shader by
// exception, not by HResult.
std::string GLDevice::LoadShaderResource(const std::string& name) {
  static std::once_flag once;
  std::call_once(once, InitShaderResources);
  QFile file(":/SHADERS/" + QString::fromStdString(name));
  if (!file.open(QIODevice::ReadOnly)) throw ResourceNotFound(name);
  return file.readAll().toStdString();
}

// Keeps the sources only: compiling needs a current context, so compile errors first show up in
// BeginFrame.
HResult GLDevice::CreateShaders(const std::string& vertexSource, const std::string& pixelSource) {
  if (vertexSource.empty() || pixelSource.empty()) return E_INVALIDARG;
  vertexSource_ = vertexSource;
  pixelSource_ = pixelSource;
  return S_OK;
}

HResult GLDevice::CreateInputLayout(const std::vector<InputElement>& layout) {
  // The shaders take position (3 floats at 0) and colour (4 floats at 12) as attributes 0 and 1.
  const bool expected = layout.size() == 2 && layout[0].components == 3 && layout[0].offset == 0 &&
                        layout[1].components == 4 && layout[1].offset == 12;
  return expected ? S_OK : E_INVALIDARG;
}

// Accepts only the size that BuildContext later gives the uniform buffer and Draw copies into it.
HResult GLDevice::CreateConstantBuffer(size_t bytes) { return bytes == kMatrixBlockSize ? S_OK : E_INVALIDARG; }

// Makes the CPU copy only; the OpenGL buffer appears at the first Draw that uses it. On invalid
// input the caller's pointer is left as it was.
HResult GLDevice::CreateBuffer(const TDXVertex* vertices, size_t count, bool dynamic,
                               std::shared_ptr<VertexBuffer>& buffer) {
  if (count == 0 || !vertices) return E_INVALIDARG;
  buffer = std::make_shared<VertexBuffer>(vertices, count, dynamic);
  return S_OK;
}

// The next Present that draws fulfils the future. A second request before then replaces the first
// promise, whose future then throws a broken promise error.
std::future<QImage> GLDevice::RequestReadback() {
  std::lock_guard lock(readbackMutex_);
  readback_ = std::make_unique<std::promise<QImage>>();
  return readback_->get_future();
}

namespace {

// Returns 0 on failure, with the shader object already deleted, so the caller has nothing to clean
// up.
GLuint Compile(QOpenGLExtraFunctions* f, GLenum type, const std::string& source) {
  const GLuint shader = f->glCreateShader(type);
  const char* text = source.c_str();
  f->glShaderSource(shader, 1, &text, nullptr);
  f->glCompileShader(shader);
  GLint ok = 0;
  f->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    f->glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

bool GLDevice::BuildContext() {
  context_ = std::make_unique<QOpenGLContext>();
  context_->setFormat(format_);
  if (!context_->create() || !IsCore33(context_->format()) || !context_->makeCurrent(surface_.window)) {
    context_.reset();
    return false;
  }
  gl_ = std::make_unique<GL>();
  QOpenGLExtraFunctions* f = gl_->f = context_->extraFunctions();
  const GLuint vs = Compile(f, GL_VERTEX_SHADER, vertexSource_);
  const GLuint ps = vs ? Compile(f, GL_FRAGMENT_SHADER, pixelSource_) : 0;
  GLint linked = 0;
  if (vs && ps) {
    gl_->program = f->glCreateProgram();
    f->glAttachShader(gl_->program, vs);
    f->glAttachShader(gl_->program, ps);
    // Attribute locations take effect at link time, so they are bound before glLinkProgram. They
    // match the attribute numbers used in Draw.
    f->glBindAttribLocation(gl_->program, 0, "POSITION");
    f->glBindAttribLocation(gl_->program, 1, "COLOR");
    f->glLinkProgram(gl_->program);
    f->glGetProgramiv(gl_->program, GL_LINK_STATUS, &linked);
  }
  // The linked program no longer needs the shader objects. While they are attached, OpenGL only
  // marks them and frees them along with the program.
  if (vs) f->glDeleteShader(vs);
  if (ps) f->glDeleteShader(ps);
  const GLuint block = linked ? f->glGetUniformBlockIndex(gl_->program, "MatrixBuffer") : GL_INVALID_INDEX;
  // One test covers a failed compile, a failed link and a program without the matrix block. The
  // failure is reported once and shaderFailed_ stays set, so later frames return E_FAIL without
  // building again.
  if (block == GL_INVALID_INDEX) {
    if (!shaderFailed_ && failure_) failure_(kShaderFailedText);
    shaderFailed_ = true;
    DestroyContext();
    return false;
  }
  f->glUniformBlockBinding(gl_->program, block, 0);
  f->glGenVertexArrays(1, &gl_->vao);
  f->glGenBuffers(1, &gl_->ubo);
  f->glBindBuffer(GL_UNIFORM_BUFFER, gl_->ubo);
  f->glBufferData(GL_UNIFORM_BUFFER, kMatrixBlockSize, nullptr, GL_DYNAMIC_DRAW);
  f->glBindBufferBase(GL_UNIFORM_BUFFER, 0, gl_->ubo);
  // The core profile draws only with a vertex array bound; this one stays bound for the life of
  // the context.
  f->glBindVertexArray(gl_->vao);
  f->glUseProgram(gl_->program);
  f->glDisable(GL_DEPTH_TEST);
  f->glDisable(GL_STENCIL_TEST);
  f->glDepthRangef(0, 1);
  f->glFrontFace(raster_.frontClockwise ? GL_CW : GL_CCW);
  if (raster_.cullBack) {
    f->glEnable(GL_CULL_FACE);
    f->glCullFace(GL_BACK);
  } else {
    f->glDisable(GL_CULL_FACE);
  }
  f->glDisable(GL_MULTISAMPLE);
  f->glDisable(GL_BLEND);
  // The new uniform buffer has no contents yet, so the first Draw must upload the matrices even if
  // they have not changed.
  matricesDirty_ = true;
  return true;
}

// Names can be deleted only while the context is current. If it can't be made current, they go
// with the context itself. gl_ is reset first because its function pointer belongs to the context.
void GLDevice::DestroyContext() {
  if (!context_) return;
  if (gl_ && context_->makeCurrent(surface_.window)) {
    QOpenGLExtraFunctions* f = gl_->f;
    for (auto& [id, buffer] : gl_->buffers) f->glDeleteBuffers(1, &buffer.name);
    if (gl_->ubo) f->glDeleteBuffers(1, &gl_->ubo);
    if (gl_->vao) f->glDeleteVertexArrays(1, &gl_->vao);
    if (gl_->program) f->glDeleteProgram(gl_->program);
    context_->doneCurrent();
  }
  gl_.reset();
  context_.reset();
  bound_.reset();
}

HResult GLDevice::BeginFrame() {
  // Cleared first, so each early return below turns Clear, Draw and Present into calls that touch
  // no OpenGL.
  drawing_ = false;
  if (shaderFailed_) return E_FAIL;
  // Nothing draws into a hidden window; the frame logic still runs.
  if (!surface_.exposed.load()) return S_OK;
  // A lost context is dropped here and rebuilt in the same frame; the vertex buffers upload again
  // from their CPU copies.
  if (context_ && !context_->isValid()) DestroyContext();
  if (!context_ && !BuildContext()) return E_FAIL;
  if (!context_->makeCurrent(surface_.window)) {
    DestroyContext();
    return E_FAIL;
  }
  QOpenGLExtraFunctions* f = gl_->f;
  // Buffers released since the last frame lose their GL names.
  for (auto it = gl_->buffers.begin(); it != gl_->buffers.end();) {
    if (it->second.owner.expired()) {
      f->glDeleteBuffers(1, &it->second.name);
      it = gl_->buffers.erase(it);
    } else {
      ++it;
    }
  }
  // Sizes are in device pixels and are read each frame, so a resize takes effect at the next
  // BeginFrame.
  f->glViewport(0, 0, surface_.pixelWidth.load(), surface_.pixelHeight.load());
  drawing_ = true;
  return S_OK;
}

HResult GLDevice::Clear(const TFourSingleArray& color) {
  if (shaderFailed_) return E_FAIL;
  if (!drawing_) return S_OK;
  gl_->f->glClearColor(color[0], color[1], color[2], color[3]);
  gl_->f->glClear(GL_COLOR_BUFFER_BIT);
  return S_OK;
}

void GLDevice::SetVertexBuffer(std::shared_ptr<const VertexBuffer> buffer) { bound_ = std::move(buffer); }

void GLDevice::SetBlend(BlendMode mode) { blend_ = mode; }

void GLDevice::SetMatrixBlock(const MatrixBlock& block) {
  matrices_ = block;
  matricesDirty_ = true;
}

void GLDevice::Draw(uint32_t count, uint32_t start) {
  if (!drawing_ || !bound_ || count == 0) return;
  GLenum mode;
  switch (topology_) {
    case Topology::LineList: mode = GL_LINES; break;
    case Topology::LineStrip: mode = GL_LINE_STRIP; break;
    case Topology::TriangleList: mode = GL_TRIANGLES; break;
    default: return;
  }
  const auto& vertices = bound_->Vertices();
  if (start >= vertices.size()) return;
  // Clamps the range to the buffer: with 10 vertices, start 8 and count 5, two are drawn. The
  // check above keeps the subtraction from wrapping.
  count = std::min<uint32_t>(count, uint32_t(vertices.size() - start));
  QOpenGLExtraFunctions* f = gl_->f;
  // Inserts an entry with name 0 on first use, which selects the creating branch below.
  GL::Buffer& entry = gl_->buffers[bound_->Id()];
  const GLsizeiptr bytes = GLsizeiptr(vertices.size() * sizeof(TDXVertex));
  if (entry.name == 0) {
    entry.owner = bound_;
    f->glGenBuffers(1, &entry.name);
    f->glBindBuffer(GL_ARRAY_BUFFER, entry.name);
    f->glBufferData(GL_ARRAY_BUFFER, bytes, vertices.data(), bound_->Dynamic() ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    entry.version = bound_->Version();
  } else {
    f->glBindBuffer(GL_ARRAY_BUFFER, entry.name);
    if (entry.version != bound_->Version()) {
      // The storage can be refilled in place because VertexBuffer::Write does not change the
      // vertex count.
      f->glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices.data());
      entry.version = bound_->Version();
    }
  }
  f->glEnableVertexAttribArray(0);
  f->glEnableVertexAttribArray(1);
  // The pointers refer to the array buffer bound at this moment, so they are set again after each
  // bind. Colour starts at byte 12, after three 4-byte floats.
  f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TDXVertex), nullptr);
  f->glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(TDXVertex), reinterpret_cast<void*>(12));
  if (matricesDirty_) {
    f->glBindBuffer(GL_UNIFORM_BUFFER, gl_->ubo);
    f->glBufferSubData(GL_UNIFORM_BUFFER, 0, kMatrixBlockSize, matrices_.data());
    matricesDirty_ = false;
  }
  // The waveform smooths its triangles and keeps its lines aliased.
  if (raster_.multisample || !raster_.antialiasedLines) {
    if (mode == GL_TRIANGLES && format_.samples() > 1) f->glEnable(GL_MULTISAMPLE);
    else f->glDisable(GL_MULTISAMPLE);
  }
  if (blend_ == BlendMode::Off) {
    f->glDisable(GL_BLEND);
  } else {
    f->glEnable(GL_BLEND);
    // Colour becomes destination x source + destination: 0.25 under a source of 1 gives 0.5, and
    // under 0 stays 0.25. Alpha is taken from the source.
    f->glBlendFuncSeparate(GL_DST_COLOR, GL_ONE, GL_ONE, GL_ZERO);
    f->glBlendEquation(GL_FUNC_ADD);
  }
  f->glDrawArrays(mode, GLint(start), GLsizei(count));
}

// Changes the CPU copy and its version only; the next Draw of this buffer uploads it.
HResult GLDevice::UpdateBuffer(VertexBuffer& buffer, const TDXVertex* vertices, size_t count) {
  buffer.Write(vertices, count);
  return S_OK;
}

HResult GLDevice::Present() {
  if (shaderFailed_) return E_FAIL;
  if (!drawing_) return S_OK;
  {
    // Reads before swapBuffers, since the back buffer's contents are undefined after the swap.
    std::lock_guard lock(readbackMutex_);
    if (readback_) {
      const int w = surface_.pixelWidth.load(), h = surface_.pixelHeight.load();
      QImage image(w, h, QImage::Format_RGBA8888);
      gl_->f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
      gl_->f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
      // OpenGL delivers the bottom row first and QImage keeps the top row first, so the image is
      // flipped.
      readback_->set_value(image.mirrored());
      readback_.reset();
    }
  }
  context_->swapBuffers(surface_.window);
  if (!context_->isValid()) {
    DestroyContext();
    return E_FAIL;
  }
  return S_OK;
}

// Must run on the thread that drew the frames, since Qt ties the context to the thread that
// created it. A later BeginFrame builds a new one.
void GLDevice::ReleaseFrameResources() {
  DestroyContext();
  drawing_ = false;
}

}  // namespace vocamo::render
