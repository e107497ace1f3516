/*
 * Runs nginx as a child process on a loopback port and reads back what it served. The constructor
 * calls start() up to five times; each attempt picks a port, writes the configuration into the
 * temporary folder, forks, and polls until the port accepts a connection or the child ends. The
 * access log in that folder is the only channel back: logMark() and requests() work on its bytes,
 * and bodyBytes() sums the parsed result. stop() ends and reaps the child, and the destructor
 * calls it before deleting the folder.
 */
#include "tests/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support.h"

namespace test {
namespace {

const char* const kNginx = "/usr/sbin/nginx";

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port nothing listens on now: the kernel's pick for a socket bound to port 0.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  // The port comes back in network byte order. The socket is closed by now so that nginx can bind
  // the port, which leaves a short gap in which another program can take it.
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback(port);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::string configuration(const std::string& folder, int port, const std::string& root,
                          const std::string& locations) {
  std::ostringstream text;
  // One process in the foreground: the pid the test started is the server.
  text << "daemon off;\nmaster_process off;\n"
       << "pid " << folder << "/nginx.pid;\n"
       << "error_log " << folder << "/error.log;\n"
       << "events { worker_connections 64; }\n"
       << "http {\n"
       << "  log_format bytes '$uri $status $body_bytes_sent';\n"
       << "  access_log " << folder << "/access.log bytes;\n";
  // Puts nginx's working folders under the test's own folder too, instead of its built-in
  // locations.
  for (const char* temporary : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    text << "  " << temporary << "_temp_path " << folder << "/" << temporary << ";\n";
  text << "  server {\n"
       << "    listen 127.0.0.1:" << port << ";\n"
       << "    root " << root << ";\n"
       << "    " << locations << "\n"
       << "  }\n"
       << "}\n";
  return text.str();
}

}  // namespace

HttpServer::HttpServer(const std::string& root, const std::string& locations)
    : folder_(makeTempDir()) {
  // Another program may take the port between the pick and nginx's bind: pick again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (start(root, locations)) return;
  }
  std::filesystem::remove_all(folder_);
  throw std::runtime_error("nginx did not start; see " + folder_ + "/error.log");
}

bool HttpServer::start(const std::string& root, const std::string& locations) {
  port_ = freePort();
  const std::string config = folder_ + "/nginx.conf";
  writeFile(config, configuration(folder_, port_, root, locations));
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    // Passed with -e so that errors met before the configuration is read also land in the test's
    // folder. If exec fails, _exit ends the child without running the parent's exit handlers or
    // flushing its copied buffers.
    const std::string errorLog = folder_ + "/error.log";
    ::execl(kNginx, kNginx, "-p", folder_.c_str(), "-c", config.c_str(), "-e", errorLog.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts(port_)) return true;
    // WNOHANG returns 0 while the child still runs, so the loop goes on polling.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;  // it ended: the port was taken
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  return false;
}

HttpServer::~HttpServer() {
  stop();
  std::filesystem::remove_all(folder_);
}

void HttpServer::stop() {
  // Makes a second call do nothing, as when the destructor follows an explicit stop(). It also
  // keeps kill() from getting 0 or -1, which address whole groups of processes.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string HttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// A byte offset, not a line count: after the single line "/a.tif 200 512" and its newline the mark
// is 15, and requests(15) starts at the next line.
std::size_t HttpServer::logMark() const { return readFile(folder_ + "/access.log").size(); }

std::vector<HttpServer::Request> HttpServer::requests(std::size_t since) const {
  // nginx writes each line as the request ends; the run that made them has ended.
  std::istringstream log(readFile(folder_ + "/access.log").substr(since));
  std::vector<Request> requests;
  Request request;
  while (log >> request.path >> request.status >> request.bytes) requests.push_back(request);
  return requests;
}

long long bodyBytes(const std::vector<HttpServer::Request>& requests, const std::string& prefix) {
  long long bytes = 0;
  // rfind with position 0 matches only at the start: for "/dem/", a path "/x/dem/b" adds nothing.
  // An empty prefix counts every request.
  for (const HttpServer::Request& request : requests)
    if (request.path.rfind(prefix, 0) == 0) bytes += request.bytes;
  return bytes;
}

}  // namespace test
