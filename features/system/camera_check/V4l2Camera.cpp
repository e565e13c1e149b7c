/*
 * Finds the machine's capture nodes, watches their folder for changes, and streams one camera at a
 * time into the shared frame store. `start` settles a format, maps and queues the driver's
 * buffers, turns the stream on and then launches the pump thread, which takes each filled buffer,
 * decodes it and queues it again. `stop` wakes and joins that thread before it unmaps or closes
 * anything, so the pump reads the members without a lock. `broken_` is atomic because the pump
 * sets it while a `start` may be reading it.
 */
#include "features/system/camera_check/V4l2Camera.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "platform/CameraFrame.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserLocale.hpp"

namespace halvo {

namespace {

constexpr unsigned kBufferCount = 4;        // frames the driver may hold at once
constexpr unsigned kWishedWidth = 640;      // pixels; the driver answers what it has
constexpr unsigned kWishedHeight = 480;     // pixels
constexpr int kPumpPollMilliseconds = 500;  // how long the pump waits before looking again
constexpr std::string_view kNotAttached = "Halvo couldn't attach this camera to the check.";

int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// A closed privacy shutter, where the driver has the control; a node without it is open.
bool privacyShut(int fd) {
  v4l2_control privacy{};
  privacy.id = V4L2_CID_PRIVACY;
  return xioctl(fd, VIDIOC_G_CTRL, &privacy) == 0 && privacy.value != 0;
}

// The fixed-size text fields of V4L2, which need not end in a zero.
std::string field(const unsigned char* text, std::size_t size) {
  // Text that fills its array has no zero, and `strlen` would run past it: 32 letters in a 32-byte
  // field leave `end` null, and all 32 are taken.
  const auto* end = static_cast<const unsigned char*>(std::memchr(text, 0, size));
  return std::string(reinterpret_cast<const char*>(text), end ? static_cast<std::size_t>(end - text) : size);
}

}  // namespace

// The order matters: a loopback or "virtual" card is virtual whatever its bus says. After that, a
// bus of "usb-0000:00:14.0-1" gives external, "PCI:0000:00:05.0" gives built in, and an empty or
// unfamiliar one gives external.
CameraCheck::Device::Kind v4l2Kind(const V4l2Identity& who) {
  using K = CameraCheck::Device::Kind;
  // The driver is the kernel's own word; the card's name says "virtual" in any case by the
  // user's language.
  const auto driver = platform::asciiLowered(who.driver);
  if (driver == "v4l2 loopback" || driver.find("loopback") != std::string::npos) return K::virtualCamera;
  const auto locale = platform::userLocale();
  const auto card = platform::caseFolded(who.card, locale);
  if (card.find(platform::caseFolded("virtual", locale)) != std::string::npos) return K::virtualCamera;
  if (who.busInfo.rfind("usb", 0) == 0) return K::external;
  if (who.busInfo.rfind("platform", 0) == 0 || who.busInfo.rfind("PCI", 0) == 0 || who.busInfo.rfind("pci", 0) == 0)
    return K::builtIn;
  return K::external;
}

// The first link that resolves to the same real file gives its file name as the id. If the node
// can't be resolved, the folder is missing or no link matches, bus and card are joined instead.
// The node's path is never part of the id, since the number in /dev/videoN can change between
// plugs.
std::string v4l2DeviceID(const V4l2Identity& who, const std::filesystem::path& node,
                         const std::filesystem::path& byIdFolder) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(node, ec);
  if (!ec)
    for (std::filesystem::directory_iterator it(byIdFolder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code linkError;
      if (std::filesystem::canonical(it->path(), linkError) == real && !linkError) return it->path().filename().string();
    }
  return who.busInfo + " " + who.card;
}

// Codes that map to a kind lose their number; the rest keep the system's words. Error 22 from a
// camera named "Cam" reads "Cam: Invalid argument (error 22)".
CameraCheck::Problem v4l2Problem(int error, const std::string& name) {
  using PK = CameraCheck::Problem::Kind;
  switch (error) {
    case EBUSY: return CameraCheck::Problem::of(PK::busy);
    case ENODEV:
    case ENXIO:
    case EIO: return CameraCheck::Problem::of(PK::disconnected);
    case ENOENT: return CameraCheck::Problem::of(PK::noCamera);
    case EACCES:
    case EPERM: return CameraCheck::Problem::of(PK::denied);
    default: break;
  }
  return CameraCheck::Problem::failed(name + ": " + std::strerror(error) + " (error " + std::to_string(error) + ")");
}

// No code is mapped to a kind here, so even EBUSY in mid-stream shows the system's words.
CameraCheck::Problem runtimeProblem(int error, const std::string& name) {
  return CameraCheck::Problem::failed(name + ": " + std::strerror(error) + " (error " + std::to_string(error) + ")");
}

// Each node is open just long enough to be asked what it is. One that can't be opened or doesn't
// answer is left out, and an unreadable folder gives an empty list.
std::vector<V4l2Node> listV4l2Cameras(const std::filesystem::path& devFolder) {
  std::vector<V4l2Node> out;
  std::error_code ec;
  std::vector<std::filesystem::path> nodes;
  for (std::filesystem::directory_iterator it(devFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("video", 0) == 0) nodes.push_back(it->path());
  // A folder is read in no set order, so sorting keeps the list steady. The order is by text:
  // video10 comes before video2.
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    const bool asked = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    const bool shut = asked && privacyShut(fd);
    ::close(fd);
    if (!asked) continue;
    // `capabilities` covers the whole device, `device_caps` this node alone. A camera's metadata
    // node can show capture in the first but not in the second, so the narrower set is used when
    // the driver fills it.
    const unsigned caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
    const V4l2Identity who{field(cap.card, sizeof cap.card), field(cap.driver, sizeof cap.driver),
                           field(cap.bus_info, sizeof cap.bus_info)};
    out.push_back({node, {v4l2DeviceID(who, node), who.card.empty() ? node.filename().string() : who.card,
                          v4l2Kind(who), shut, false}});
  }
  return out;
}

V4l2NodeWatch::V4l2NodeWatch(platform::RunLoop& loop, std::filesystem::path devFolder, Changed changed)
    : folder_(std::move(devFolder)), changed_(std::move(changed)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // `IN_ATTRIB` is needed beside `IN_CREATE`: a new node may refuse the user until its rights are
  // set, and that arrives as a change of attributes.
  if (::inotify_add_watch(fd_, folder_.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  watch_ = loop.watch(fd_, platform::FdEvent::readable, [this](unsigned) { drain(); });
}

V4l2NodeWatch::~V4l2NodeWatch() {
  // The loop must let go of the descriptor before it is closed, or it would watch a number that
  // another open could be given.
  watch_.reset();
  if (fd_ >= 0) ::close(fd_);
}

// Reads until nothing is left, then reports once. `gone` is empty when nodes only appeared or had
// their rights set; a node removed and made again within one batch is still in it.
void V4l2NodeWatch::drain() {
  std::vector<std::filesystem::path> gone;
  bool ours = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // Events vary in length, and `len` counts the name with its zero padding: a 16-byte header
      // and "video0" padded to 16 bytes move `at` on by 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->len == 0 || std::string_view(e->name).rfind("video", 0) != 0) continue;
      ours = true;
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) gone.push_back(folder_ / e->name);
    }
  }
  if (ours && changed_) changed_(gone);
}

V4l2Capture::V4l2Capture(std::shared_ptr<CameraFrames> frames, std::function<void()> lost,
                         std::function<void(CameraCheck::Problem)> failed)
    : frames_(std::move(frames)), lost_(std::move(lost)), failed_(std::move(failed)) {}

V4l2Capture::~V4l2Capture() { stop(); }

std::optional<CameraCheck::Problem> V4l2Capture::start(const std::filesystem::path& node, const std::string& name) {
  // A closed shutter answers first: before a broken session is rebuilt, and for the camera
  // already attached too.
  bool shut = false;
  if (fd_ >= 0 && node == node_) {
    shut = privacyShut(fd_);
  } else if (const int probe = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); probe >= 0) {
    shut = privacyShut(probe);
    ::close(probe);
  }
  if (shut) return CameraCheck::Problem::of(CameraCheck::Problem::Kind::suspended);
  // Reads and clears the flag in one step. After a break `fd_` is still set, so without this
  // `stop` the next test would take the broken stream for a running one.
  if (broken_.exchange(false)) {
    stop();
    platform::Log::line("Halvo camera check: the capture session was rebuilt after a runtime error");
  }
  if (fd_ >= 0 && node == node_) return std::nullopt;
  stop();
  const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return v4l2Problem(errno, name);
  // `errno` is passed by value before the clean-up, so `munmap` and `close` can't change the code
  // reported. The buffers mapped so far are released here because `stop` does nothing while `fd_`
  // is -1.
  auto fail = [&](int error) {
    for (auto& b : buffers_) munmap(b.start, b.length);
    buffers_.clear();
    ::close(fd);
    return std::optional(v4l2Problem(error, name));
  };
  auto notAttached = [&] {
    auto p = fail(0);
    p = CameraCheck::Problem::failed(name + ": " + std::string(kNotAttached));
    return p;
  };
  // YUYV first, then MJPEG: the two we read.
  unsigned format = 0;
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Formats are asked for by index until the driver refuses one. YUYV wins wherever it stands in
  // the list.
  for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    if (desc.pixelformat == V4L2_PIX_FMT_YUYV) format = V4L2_PIX_FMT_YUYV;
    else if (desc.pixelformat == V4L2_PIX_FMT_MJPEG && format == 0) format = V4L2_PIX_FMT_MJPEG;
  }
  if (format == 0) return notAttached();
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = kWishedWidth;
  fmt.fmt.pix.height = kWishedHeight;
  fmt.fmt.pix.pixelformat = format;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  if (xioctl(fd, VIDIOC_S_FMT, &fmt) < 0) return errno == EBUSY ? fail(EBUSY) : notAttached();
  // `VIDIOC_S_FMT` may succeed with another format or size than asked, so the answer is checked,
  // and its size is the one kept.
  if (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV && fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_MJPEG) return notAttached();
  v4l2_requestbuffers req{};
  req.count = kBufferCount;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (xioctl(fd, VIDIOC_REQBUFS, &req) < 0) return fail(errno);
  if (req.count < 1) return notAttached();
  for (unsigned i = 0; i < req.count; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (xioctl(fd, VIDIOC_QUERYBUF, &buf) < 0) return fail(errno);
    void* start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
    if (start == MAP_FAILED) return fail(errno);
    buffers_.push_back({start, buf.length});
    if (xioctl(fd, VIDIOC_QBUF, &buf) < 0) return fail(errno);
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(fd, VIDIOC_STREAMON, &type) < 0) return fail(errno);
  fd_ = fd;
  node_ = node;
  name_ = name;
  width_ = fmt.fmt.pix.width;
  height_ = fmt.fmt.pix.height;
  format_ = fmt.fmt.pix.pixelformat;
  // This and the fields above must be set before the thread starts, since it reads them at once.
  wake_ = eventfd(0, EFD_CLOEXEC);
  pump_ = std::thread([this] { pump(); });
  return std::nullopt;
}

void V4l2Capture::pump() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = ::poll(fds, 2, kPumpPollMilliseconds);
    if (n < 0 && errno == EINTR) continue;
    // The wake is looked at before the frame, so no further buffer is taken once `stop` has asked.
    if (fds[1].revents) return;
    if (n <= 0) continue;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // Still on the pump thread, so the callback must not call `stop` itself: the thread would be
      // joining itself.
      if (lost_) lost_();
      return;
    }
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) {
      if (errno == EAGAIN) continue;
      if (errno == ENODEV || errno == EIO) {
        if (lost_) lost_();
        return;
      }
      // Any other refusal would come back at once on every wake: the stream is broken.
      const int error = errno;
      broken_ = true;
      if (failed_) failed_(runtimeProblem(error, name_));
      return;
    }
    // A torn frame (flagged, or claiming more than its buffer) is dropped.
    if (buf.index < buffers_.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR) && buf.bytesused <= buffers_[buf.index].length) {
      // The span points into the mapped buffer, so the frame is made before the buffer goes back
      // to the driver, which may then overwrite it.
      const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(buffers_[buf.index].start), buf.bytesused);
      auto frame = format_ == V4L2_PIX_FMT_YUYV ? platform::yuyvFrame(bytes, static_cast<int>(width_), static_cast<int>(height_))
                                                : platform::mjpegFrame(bytes);
      if (frame && frames_) frames_->put(std::move(*frame));
    }
    (void)xioctl(fd_, VIDIOC_QBUF, &buf);  // a buffer the driver refuses back only slows the stream
  }
}

void V4l2Capture::stop() {
  if (fd_ < 0) return;
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }
  if (pump_.joinable()) pump_.join();
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  (void)xioctl(fd_, VIDIOC_STREAMOFF, &type);  // the close below ends the stream regardless
  for (auto& b : buffers_) munmap(b.start, b.length);
  buffers_.clear();
  ::close(fd_);
  fd_ = -1;
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
  node_.clear();
  // With the pump joined, no late `put` can follow this clear.
  if (frames_) frames_->clear();
}

}  // namespace halvo
