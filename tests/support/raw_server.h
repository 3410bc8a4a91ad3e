// A loopback HTTP server written by hand over plain sockets (POSIX and Winsock), for the answers that a
// library server will not give: bodies cut short, connections held open, heads and chunked bodies that
// trickle in, silence, interim answers. Each connection is read up to the end of its request and handed to
// the route of its path, which writes raw bytes at its own pace; the connection closes when the route
// returns. Routes wait only through Connection::pause, which ends early once the server stops.
#pragma once
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace skarvelion_launcher::testing {

class RawServer {
public:
#ifdef _WIN32
  using Socket = SOCKET;
  static constexpr Socket kNoSocket = INVALID_SOCKET;
#else
  using Socket = int;
  static constexpr Socket kNoSocket = -1;
#endif

  struct Asked {
    std::string method, path, head, body;
  };

  // One accepted connection, as a route sees it.
  class Connection {
  public:
    Connection(RawServer& server, Socket socket) : server_(server), socket_(socket) {}
    // False once the peer has gone (or the server stops).
    bool send(std::string_view bytes) {
      while (!bytes.empty()) {
        int n = ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    }
    // Sends each piece after a pause; false when the peer went away on the way.
    bool trickle(const std::vector<std::string>& pieces, std::chrono::milliseconds gap) {
      for (const auto& piece : pieces)
        if (!pause(gap) || !send(piece)) return false;
      return true;
    }
    // Waits up to `period`, less when the server stops; false then.
    bool pause(std::chrono::milliseconds period) {
      auto until = std::chrono::steady_clock::now() + period;
      while (std::chrono::steady_clock::now() < until) {
        if (server_.stopping_) return false;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(period, std::chrono::milliseconds(10)));
      }
      return !server_.stopping_;
    }
    // A whole answer with its length, closing the connection after it.
    void answer(const std::string& status, const std::string& headers, const std::string& body) {
      send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           headers + "\r\n" + body);
    }

  private:
    RawServer& server_;
    Socket socket_;
  };

  using Route = std::function<void(Connection&, const Asked&)>;

  RawServer() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ == kNoSocket || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("no loopback port to listen on");
    port_ = ntohs(addr.sin_port);
    accepter_ = std::thread([this] {
      while (true) {
        Socket s = ::accept(listener_, nullptr, nullptr);
        if (s == kNoSocket) return;
        std::lock_guard lock(mutex_);
        if (stopping_) {
          close_socket(s);
          return;
        }
        open_.insert(s);
        workers_.emplace_back([this, s] { serve(s); });
      }
    });
  }
  ~RawServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      // Wakes the accept and every read that still waits for a request.
      for (Socket s : open_) ::shutdown(s, kShutBoth);
    }
    ::shutdown(listener_, kShutBoth);
    close_socket(listener_);
    accepter_.join();
    for (auto& w : workers_) w.join();
#ifdef _WIN32
    WSACleanup();
#endif
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // Registered before the first request arrives.
  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<Asked> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

private:
#ifdef _WIN32
  static constexpr int kSendFlags = 0;
  static constexpr int kShutBoth = SD_BOTH;
  static constexpr int kShutSend = SD_SEND;
  static void close_socket(Socket s) { ::closesocket(s); }
#else
  static constexpr int kSendFlags = MSG_NOSIGNAL;  // a peer that went away is no signal, only a failed send
  static constexpr int kShutBoth = SHUT_RDWR;
  static constexpr int kShutSend = SHUT_WR;
  static void close_socket(Socket s) { ::close(s); }
#endif

  void serve(Socket s) {
    Asked asked;
    if (read_request(s, asked)) {
      Route route;
      {
        std::lock_guard lock(mutex_);
        asked_.push_back(asked);
        auto it = routes_.find(asked.path.substr(0, asked.path.find('?')));
        if (it != routes_.end()) route = it->second;
      }
      Connection connection(*this, s);
      if (route)
        route(connection, asked);
      else
        connection.answer("404 Not Found", "", "no such route");
    }
    {
      std::lock_guard lock(mutex_);
      open_.erase(s);
    }
    ::shutdown(s, kShutSend);  // the answer's end, after everything sent
    close_socket(s);
  }

  // The request's head, and its body by Content-Length.
  static bool read_request(Socket s, Asked& asked) {
    std::string in;
    char buf[4096];
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      int n = ::recv(s, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<std::size_t>(n));
    }
    asked.head = in.substr(0, head_end);
    auto sp1 = in.find(' '), sp2 = in.find(' ', sp1 + 1);
    asked.method = in.substr(0, sp1);
    asked.path = in.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string lower = asked.head;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t length = 0;
    if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) length = std::stoul(asked.head.substr(at + 17));
    asked.body = in.substr(head_end + 4);
    while (asked.body.size() < length) {
      int n = ::recv(s, buf, sizeof buf, 0);
      if (n <= 0) return false;
      asked.body.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::thread accepter_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::set<Socket> open_;
  std::map<std::string, Route> routes_;
  std::vector<Asked> asked_;
  std::atomic<bool> stopping_ = false;
};

}  // namespace skarvelion_launcher::testing
