#include "net/KVR_HttpConnectionPlateform.h"

#include <curl/curl.h>

#include <mutex>

#include "KVR_Win32Error.h"

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Reply {
  std::string headers;
  std::string body;
  bool headersDone = false;
  size_t maxBodyBytes = 0;
  bool tooLarge = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto* reply = static_cast<Reply*>(context);
  std::string line(data, size * count);
  // Each status line starts a new block (interim replies such as 100 come
  // first); the block of the final reply is the one kept.
  if (line.rfind("HTTP/", 0) == 0) {
    reply->headers.clear();
    reply->headersDone = false;
  }
  reply->headers += line;
  if (line == "\r\n" || line == "\n") reply->headersDone = true;
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto* reply = static_cast<Reply*>(context);
  size_t length = size * count;
  // Taking less than offered makes libcurl stop the transfer.
  if (length > reply->maxBodyBytes - reply->body.size()) {
    reply->tooLarge = true;
    return 0;
  }
  reply->body.append(data, length);
  return length;
}

KVR_HttpConnectionPlateform::Failure failureOf(CURL* handle, CURLcode code, const char* detail) {
  KVR_HttpConnectionPlateform::Failure failure;
  failure.message = std::string(curl_easy_strerror(code)) + (detail && *detail ? std::string(": ") + detail : "");
  long osError = 0;
  curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      failure.code = 79;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      failure.code = 6;
      break;
    case CURLE_OUT_OF_MEMORY:
      failure.code = 11;
      break;
    case CURLE_URL_MALFORMAT:
      failure.code = 28;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      failure.code = 77;
      break;
    default:
      failure.code = osError != 0 ? KVR_Win32Error::translate(static_cast<uint32_t>(osError)) : 34;
      break;
  }
  return failure;
}

}  // namespace

KVR_HttpConnectionPlateform* KVR_HttpConnectionPlateform::open(Failure& failure) {
  globalInit();
  CURL* handle = curl_easy_init();
  if (!handle) {
    failure.code = 11;
    failure.message = "curl_easy_init failed";
    return nullptr;
  }
  return new KVR_HttpConnectionPlateform(handle);
}

KVR_HttpConnectionPlateform::~KVR_HttpConnectionPlateform() {
  curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

KVR_HttpConnectionPlateform::Outcome KVR_HttpConnectionPlateform::perform(Exchange& exchange, Failure& failure) {
  CURL* handle = static_cast<CURL*>(m_handle);
  // Options go back to their defaults; open connections stay for reuse.
  curl_easy_reset(handle);

  CURLU* url = curl_url();
  if (!url) {
    failure = {11, "curl_url failed"};
    return Outcome::BadRequest;
  }
  std::string path = exchange.target;
  std::string query;
  size_t mark = path.find('?');
  if (mark != std::string::npos) {
    query = path.substr(mark + 1);
    path.resize(mark);
  }
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  std::string port = std::to_string(exchange.port);
  bool formed = curl_url_set(url, CURLUPART_SCHEME, exchange.secure ? "https" : "http", 0) == CURLUE_OK &&
                curl_url_set(url, CURLUPART_HOST, exchange.host.c_str(), 0) == CURLUE_OK &&
                curl_url_set(url, CURLUPART_PORT, port.c_str(), 0) == CURLUE_OK &&
                curl_url_set(url, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
                (query.empty() || curl_url_set(url, CURLUPART_QUERY, query.c_str(), 0) == CURLUE_OK);
  char* full = nullptr;
  formed = formed && curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK;
  if (!formed) {
    curl_free(full);
    curl_url_cleanup(url);
    failure = {28, "invalid host or path"};
    return Outcome::BadRequest;
  }

  curl_slist* headers = nullptr;
  for (const auto& header : exchange.headers) {
    headers = curl_slist_append(headers, (header.first + ": " + header.second).c_str());
  }
  // No header the request does not carry: no Accept, no Expect.
  headers = curl_slist_append(headers, "Accept:");
  headers = curl_slist_append(headers, "Expect:");

  Reply reply;
  reply.maxBodyBytes = exchange.maxBodyBytes;
  curl_easy_setopt(handle, CURLOPT_URL, full);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, exchange.userAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
  if (exchange.method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
  } else if (exchange.method != "GET" || !exchange.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
  }
  if (exchange.method == "POST" || !exchange.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, exchange.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
  }
  // With a time-out, it bounds the connect and each wait for data alike; the
  // defaults otherwise are 60 s to connect and 30 s without data.
  long connectMs = exchange.timeoutSet ? static_cast<long>(exchange.timeoutMs) : 60000L;
  long idleSeconds = exchange.timeoutSet ? static_cast<long>((exchange.timeoutMs + 999) / 1000) : 30L;
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, idleSeconds == 0 ? 1L : idleSeconds);
  // A server that keeps sending a little at a time passes the low-speed
  // check; the total bound still ends the exchange.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(exchange.totalMs));
  // A declared length over the bound is refused before any body is read.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.maxBodyBytes));

  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  CURLcode code = curl_easy_perform(handle);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  curl_free(full);
  curl_url_cleanup(url);

  exchange.rawHeaders = reply.headers;
  exchange.replyBody = reply.body;
  if (code == CURLE_OK) return Outcome::Done;
  if (reply.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    failure = {KVR_Error_OutOfBounds, "reply body larger than " + std::to_string(exchange.maxBodyBytes) + " bytes"};
    return Outcome::BodyTooLarge;
  }
  failure = failureOf(handle, code, detail);
  return reply.headersDone ? Outcome::BodyFailed : Outcome::SendFailed;
}
