// A small HTTP server of the test's own on 127.0.0.1 and a free port: serves the bodies
// it is given (others get 404), may announce a longer body than it sends, and may post a
// message to a window once part of a body has gone out. Stopped and joined by its owner.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tarn::test {

struct Served {
  std::string body;
  long declaredLength = -1;  // -1: the body's own length
  HWND notify = nullptr;     // gets WM_APP once `notifyAfter` bytes are sent
  size_t notifyAfter = 0;
};

class LoopbackServer {
 public:
  LoopbackServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void Put(const std::string& path, Served served) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = std::move(served);
  }

 private:
  void Serve() {
    while (!stop_) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      Answer(client);
      closesocket(client);
    }
  }
  void Answer(SOCKET client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      int got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    Served served;
    bool found;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = files_.find(path);
      found = it != files_.end();
      if (found) served = it->second;
    }
    if (!found) {
      SendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot Found");
      return;
    }
    long length = served.declaredLength >= 0 ? served.declaredLength : static_cast<long>(served.body.size());
    SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n");
    size_t sent = 0;
    while (sent < served.body.size()) {
      size_t piece = served.body.size() - sent < 65536 ? served.body.size() - sent : 65536;
      if (!SendAll(client, served.body.substr(sent, piece))) return;
      sent += piece;
      if (served.notify != nullptr && sent >= served.notifyAfter) {
        Sleep(300);  // the reader has taken what was sent so far
        PostMessageA(served.notify, WM_APP, 0, 0);
        served.notify = nullptr;
        Sleep(300);
      }
    }
  }
  static bool SendAll(SOCKET client, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      int sent = send(client, data.data() + done, static_cast<int>(data.size() - done), 0);
      if (sent <= 0) return false;
      done += static_cast<size_t>(sent);
    }
    return true;
  }

  SOCKET listener_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Served> files_;
};

}  // namespace tarn::test
