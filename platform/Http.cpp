#include "platform/Http.hpp"
#include "platform/UnicodeText.hpp"

#include <charconv>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>


namespace halvo::platform {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Runs posted work at once, on the posting thread: fetch's completion resumes the task
// on its own executor already.
class InlineExecutor final : public Executor {
 public:
  void post(std::function<void()> work) override { work(); }
};

InlineExecutor& inlineExecutor() {
  static InlineExecutor executor;
  return executor;
}

struct FetchStart {
  Http* http;
  HttpRequest* request;
  void operator()(Completion<HttpResult> done, std::stop_token stop) const {
    http->send(std::move(*request), inlineExecutor(),
               [done](HttpResult result) { done(std::move(result)); }, std::move(stop));
  }
};

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.x.y.z, four decimal parts of at most three digits each, each below 256.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t i = 0;
  while (i <= host.size()) {
    std::size_t end = host.find('.', i);
    if (end == std::string_view::npos) end = host.size();
    auto part = host.substr(i, end - i);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    i = end + 1;
  }
  return parts == 4;
}

}  // namespace

const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers)
    if (equalsIgnoringCase(h.name, name)) return &h.value;
  return nullptr;
}

std::string HttpFailure::sentence() const {
  switch (kind) {
    case HttpFailureKind::invalidRequest: return "the request could not be sent (" + detail + ")";
    case HttpFailureKind::transport: return "the connection failed (" + detail + ")";
    case HttpFailureKind::timedOut: return "the request timed out";
    case HttpFailureKind::cancelled: return "the request was cancelled";
  }
  return "the request failed";
}

Task<HttpResult> fetch(Http& http, HttpRequest request) {
  FetchStart start{&http, &request};
  HttpResult result = co_await awaitCompletion<HttpResult>(start);
  co_return result;
}

bool isAllowedHttpOrigin(std::string_view origin) {
  bool secure = origin.starts_with("https://");
  if (!secure && !origin.starts_with("http://")) return false;
  auto rest = origin.substr(secure ? 8 : 7);
  if (rest.empty() || rest.find_first_of("/?#@ \\") != std::string_view::npos) return false;
  std::string_view host = rest;
  if (rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(0, close + 1);
    auto after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
  } else if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
  }
  if (host.size() != rest.size()) {
    auto port = rest.substr(host.size() + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
  }
  if (host.empty()) return false;
  return secure || isLoopbackHost(platform::asciiLowered(host));
}

bool isLoopbackHttpUrl(std::string_view url) {
  const auto lowered = platform::asciiLowered(url);
  if (!lowered.starts_with("http://")) return false;
  std::string_view rest = std::string_view(lowered).substr(7);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string_view::npos) return false;
  std::string_view host = rest;
  if (rest.starts_with('[')) host = rest.substr(0, rest.find(']') + 1);
  else host = rest.substr(0, rest.find(':'));
  return isLoopbackHost(host);
}

std::string joinUrl(std::string_view origin, std::string_view path) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out(origin);
  out += '/';
  out += path;
  return out;
}

// ---- CurlHttp --------------------------------------------------------------------------

namespace {

struct Transfer {
  HttpRequest request;
  Executor* back = nullptr;
  HttpDone done;
  std::stop_token stop;
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  std::atomic<bool> cancelled{false};
  bool bodyFailed = false;  // the body source gave up (curl thread only)

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  HttpResponse response;
  bool overCap = false;
  int redirectStatus = 0;  // endAtRedirect: the 3xx status that ended the exchange

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }

  void finish(HttpResult result) {
    onStop.reset();  // waits for a stop callback that is running now
    auto callback = std::move(done);
    auto shared = std::make_shared<HttpResult>(std::move(result));
    back->post([callback = std::move(callback), shared]() mutable { callback(std::move(*shared)); });
  }
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  const std::size_t held = t->response.body.size();
  if (n > t->request.bodyCapBytes || held > t->request.bodyCapBytes - n) {
    t->overCap = true;
    t->response.bodyReceived = n > SIZE_MAX - held ? SIZE_MAX : held + n;
    t->response.body.clear();
    t->response.body.shrink_to_fit();
    return 0;  // ends the transfer; the status is kept
  }
  t->response.body.append(data, n);
  t->response.bodyPeak = std::max(t->response.bodyPeak, t->response.body.size());
  return n;
}

std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a new answer (after 100 Continue) starts its own list
    if (t->request.endAtRedirect) {
      int status = 0;
      const auto space = line.find(' ');
      const auto digits = space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 3);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
      if (error == std::errc() && end == digits.data() + digits.size() && status >= 300 && status <= 399) {
        t->redirectStatus = status;
        return 0;  // ends the transfer: nothing of the redirect's body is read
      }
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->response.headers.push_back({platform::asciiLowered(line.substr(0, colon)), std::string(value)});
    // A stated length is taken at once, up to the cap: the body then never grows by
    // doubling, which would hold up to twice a large answer.
    if (t->response.headers.back().name == "content-length") {
      std::size_t length = 0;
      const auto& text = t->response.headers.back().value;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
      const bool read = error == std::errc() && end == text.data() + text.size();
      // A stated length past the cap ends the transfer before any of the body comes; a
      // HEAD's answer states a length it never sends.
      if (read && length > t->request.bodyCapBytes && t->request.method != "HEAD") {
        t->overCap = true;
        t->response.bodyReceived = 0;
        return 0;
      }
      if (read && length > t->response.body.capacity()) t->response.body.reserve(length);
    }
  }
  return n;
}

// The body source's next bytes into curl's upload buffer.
std::size_t readBody(char* into, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::optional<std::size_t> n = t->request.bodySource->read(into, size * count);
  if (!n) {
    t->bodyFailed = true;
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

int seekBody(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (offset != 0 || origin != SEEK_SET || !t->request.bodySource->rewind()) return CURL_SEEKFUNC_CANTSEEK;
  return CURL_SEEKFUNC_OK;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled.load() ? 1 : 0;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// How long to poll while transfers run but curl names no timer of its own (it always
// does while a transfer's time limit runs; this only bounds a wait curl leaves open).
constexpr std::chrono::milliseconds kCurlNoTimerWait{1000};
// Curl's upload buffer for a body made as it is sent: each fill is one read of the
// source, so a larger one calls it (and the socket) less often.
constexpr long kCurlSourceBufferBytes = 512 * 1024;

bool isHttpUrl(const std::string& url) {
  auto l = platform::asciiLowered(url.substr(0, 8));
  return l.starts_with("http://") || l.starts_with("https://");
}

}  // namespace

struct CurlHttp::State {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;  // guarded by mutex
  bool stopping = false;                           // guarded by mutex
  std::condition_variable idle;                    // a request or a stop came (mutex)
  std::list<std::unique_ptr<Transfer>> running;    // curl thread only
  CurlHttpWaitProbe probe;
  std::thread thread;

  // Wakes the thread whether it sleeps idle (nothing in flight) or in curl's poll.
  void wake() {
    curl_multi_wakeup(multi);
    idle.notify_all();
  }

  std::optional<HttpFailure> configure(Transfer& t) {
    CURL* e = t.easy = curl_easy_init();
    if (!e) return HttpFailure{HttpFailureKind::invalidRequest, "no transfer handle"};
    const auto& r = t.request;
    long limit = static_cast<long>(std::max<std::int64_t>(1, r.timeLimit.count()));
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, limit);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limit);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Halvo");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // This machine's own addresses never go through a proxy from the environment.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    // A connection to the services on this machine is kept for the next request to them (a
    // keep of many small files asks for each); any other carries one exchange, so nothing
    // of it leaks into the next. Curl keeps only a connection whose exchange ended whole.
    if (!isLoopbackHttpUrl(r.url)) curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);

    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (r.method.empty() || r.method.find_first_of(" \r\n") != std::string::npos)
        return HttpFailure{HttpFailureKind::invalidRequest, "bad method"};
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (r.bodySource) {
      // Sent as a POST body is (so the request on the wire is the same), read from the
      // source into curl's own buffer instead of copied there from one held whole.
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.bodySource->size()));
      curl_easy_setopt(e, CURLOPT_READFUNCTION, readBody);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, seekBody);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kCurlSourceBufferBytes);
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else if (!r.body.empty() || r.method == "POST") {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    }
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    for (const auto& h : r.headers) {
      if (h.name.empty() || h.name.find_first_of(":\r\n") != std::string::npos ||
          h.value.find_first_of("\r\n") != std::string::npos)
        return HttpFailure{HttpFailureKind::invalidRequest, "bad header"};
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    return std::nullopt;
  }

  static HttpResult outcome(Transfer& t, CURLcode code) {
    // A redirect's status, once in, is the answer whatever ended the exchange after it.
    if (t.redirectStatus) {
      HttpResponse redirect;
      redirect.status = t.redirectStatus;
      return redirect;
    }
    auto failed = [&t](HttpFailure failure) {
      failure.bodyPeak = t.response.bodyPeak;
      return HttpResult(std::unexpected(std::move(failure)));
    };
    if (t.cancelled.load() && !t.overCap) return failed(HttpFailure{HttpFailureKind::cancelled, "cancelled"});
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (t.overCap && status > 0) {
      t.response.status = static_cast<int>(status);
      t.response.bodyOverCap = true;
      t.response.body.clear();
      return std::move(t.response);
    }
    if (code == CURLE_OK) {
      t.response.status = static_cast<int>(status);
      return std::move(t.response);
    }
    if (t.bodyFailed) return failed(HttpFailure{HttpFailureKind::transport, "the request body could not be made"});
    if (code == CURLE_OPERATION_TIMEDOUT) return failed(HttpFailure{HttpFailureKind::timedOut, curl_easy_strerror(code)});
    if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT)
      return failed(HttpFailure{HttpFailureKind::invalidRequest, curl_easy_strerror(code)});
    return failed(HttpFailure{HttpFailureKind::transport, curl_easy_strerror(code), causeOf(code)});
  }

  static HttpTransportCause causeOf(CURLcode code) {
    switch (code) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY: return HttpTransportCause::notConnected;
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE: return HttpTransportCause::connectionLost;
      case CURLE_WEIRD_SERVER_REPLY: return HttpTransportCause::badResponse;
      default: return HttpTransportCause::other;
    }
  }

  void start(std::unique_ptr<Transfer> t) {
    if (!isHttpUrl(t->request.url)) {
      t->finish(std::unexpected(HttpFailure{HttpFailureKind::invalidRequest, "not an http(s) URL"}));
      return;
    }
    if (auto failure = configure(*t)) {
      t->finish(std::unexpected(std::move(*failure)));
      return;
    }
    if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
      t->finish(std::unexpected(HttpFailure{HttpFailureKind::transport, "could not start"}));
      return;
    }
    running.push_back(std::move(t));
  }

  void end(CURL* easy, CURLcode code) {
    auto it = std::find_if(running.begin(), running.end(), [&](auto& t) { return t->easy == easy; });
    if (it == running.end()) return;
    curl_multi_remove_handle(multi, easy);
    auto t = std::move(*it);
    running.erase(it);
    auto result = outcome(*t, code);
    t->finish(std::move(result));
  }

  void loop() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> fresh;
      bool stop;
      {
        std::lock_guard lock(mutex);
        fresh.swap(incoming);
        stop = stopping;
      }
      for (auto& t : fresh) {
        if (stop) t->cancelled = true;
        start(std::move(t));
      }
      if (stop)
        for (auto& t : running) t->cancelled = true;
      // A cancelled transfer ends at curl's next progress call; end the ones not yet
      // connected at once, so a stop never waits for a connect time-out.
      for (auto it = running.begin(); it != running.end();) {
        auto& t = *it++;
        if (t->cancelled.load()) end(t->easy, CURLE_ABORTED_BY_CALLBACK);
      }
      if (stop && running.empty()) return;
      int active = 0;
      curl_multi_perform(multi, &active);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) end(msg->easy_handle, msg->data.result);
      if (running.empty()) {
        // Nothing in flight: no timer, sleep until send() or the destructor says so. A
        // request's stop needs no wake here: it is either still incoming or over.
        if (probe) probe(CurlHttpWait{std::nullopt, 0});
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return !incoming.empty() || stopping; });
        continue;
      }
      // In flight: curl's sockets, its own next timer, or a wake from send() or a stop.
      long next = -1;
      curl_multi_timeout(multi, &next);
      if (next < 0) next = kCurlNoTimerWait.count();
      int waitMs = static_cast<int>(std::min<long>(next, INT_MAX));
      if (probe) probe(CurlHttpWait{std::chrono::milliseconds(waitMs), running.size()});
      curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
  }
};

CurlHttp::CurlHttp(CurlHttpWaitProbe probe) : state_(std::make_shared<State>()) {
  globalInit();
  state_->probe = std::move(probe);
  state_->multi = curl_multi_init();
  state_->thread = std::thread([state = state_.get()] { state->loop(); });
}

CurlHttp::~CurlHttp() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake();
  state_->thread.join();
  curl_multi_cleanup(state_->multi);
}

void CurlHttp::send(HttpRequest request, Executor& back, HttpDone done, std::stop_token stop) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->back = &back;
  t->done = std::move(done);
  if (stop.stop_possible()) {
    Transfer* raw = t.get();
    State* state = state_.get();
    t->onStop.emplace(stop, std::function<void()>([raw, state] {
                        raw->cancelled = true;
                        state->wake();
                      }));
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->incoming.push_back(std::move(t));
  }
  state_->wake();
}

}  // namespace halvo::platform
