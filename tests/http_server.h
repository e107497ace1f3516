// A private HTTP server for the tests that read over the network: Debian's nginx (the
// nginx-light package) serving one folder on a free local port, with its configuration, logs
// and pid file in a temporary folder of its own, stopped by its process id.
#pragma once

#include <string>
#include <vector>

namespace test {

class HttpServer {
 public:
  // Serves `root` at http://127.0.0.1:PORT/. `locations` is nginx configuration added to the
  // server block, e.g. `location = /dem/N47E011.tif { return 500; }`.
  explicit HttpServer(const std::string& root, const std::string& locations = "");
  ~HttpServer();  // stops the server if it still runs and removes its folder
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::string url() const;  // http://127.0.0.1:PORT
  void stop();

  // One line of the access log.
  struct Request {
    std::string path;
    int status = 0;
    long long bytes = 0;  // of the body sent
  };
  // Where the access log ends now: requests() from here on are the later ones.
  std::size_t logMark() const;
  std::vector<Request> requests(std::size_t since = 0) const;

 private:
  bool start(const std::string& root, const std::string& locations);
  std::string folder_;
  int port_ = 0;
  int pid_ = -1;
};

// The bytes of the bodies of the requests whose path starts with `prefix`.
long long bodyBytes(const std::vector<HttpServer::Request>& requests, const std::string& prefix);

}  // namespace test
