// A small HTTP server of the test's own on 127.0.0.1 and a free port: serves the bodies
// it is given (others get 404), may announce a longer body than it sends, and may post a
// message to a window once part of a body has gone out. Stopped and joined by its owner.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn::test {

// One canned response. `Answer` copies it out of `files_` under the lock, so a `Put` for the same
// path during an answer affects only later requests.
struct Served {
  std::string body;
  long declaredLength = -1;  // -1: the body's own length
  HWND notify = nullptr;     // gets WM_APP once `notifyAfter` bytes are sent
  // Checked only after each piece of at most 65536 bytes, so the message goes after the first
  // piece that reaches it. With notifyAfter 100000 and a 200000-byte body it is posted once 131072
  // bytes are out; with 0 it is posted after the first piece.
  size_t notifyAfter = 0;
};

class LoopbackServer {
 public:
  // Binding to port 0 lets the system choose a free port, which getsockname reads back. The thread
  // starts last, so `listener_` and `port_` are set before `Serve` uses them.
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
  // Setting `stop_` alone would not wake the thread blocked in accept. Closing the listener makes
  // accept return INVALID_SOCKET, which ends `Serve`. The thread is joined before WSACleanup.
  ~LoopbackServer() {
    stop_ = true;
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  // `path` is appended as it stands, so it should start with '/' and match a key given to `Put`.
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Keys are compared with the request target exactly as the client sends it, query string
  // included.
  void Put(const std::string& path, Served served) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = std::move(served);
  }

 private:
  // Connections are handled one after another on this thread. A client that never finishes its
  // headers holds up every later one.
  void Serve() {
    while (!stop_) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      Answer(client);
      closesocket(client);
    }
  }
  // The request body is never read. If the peer closes before the blank line, nothing is sent.
  void Answer(SOCKET client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      int got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    // The target lies between the first and second spaces: "GET /a.bin HTTP/1.1" gives "/a.bin".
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
    // A declared length larger than the body leaves the client waiting for bytes that never come
    // until the connection closes.
    long length = served.declaredLength >= 0 ? served.declaredLength : static_cast<long>(served.body.size());
    SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n");
    size_t sent = 0;
    while (sent < served.body.size()) {
      size_t piece = served.body.size() - sent < 65536 ? served.body.size() - sent : 65536;
      if (!SendAll(client, served.body.substr(sent, piece))) return;
      sent += piece;
      // `notify` is cleared after posting, so the message goes at most once per request.
      if (served.notify != nullptr && sent >= served.notifyAfter) {
        Sleep(300);  // the reader has taken what was sent so far
        PostMessageA(served.notify, WM_APP, 0, 0);
        served.notify = nullptr;
        // Second pause before the rest of the body goes out.
        Sleep(300);
      }
    }
  }
  // send may take fewer bytes than offered, so it loops. It returns false on an error or a closed
  // peer.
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
  // Guards `files_` between `Put` on the test's thread and `Answer` on the server thread.
  std::mutex mutex_;
  std::map<std::string, Served> files_;
};

// A small FTP server of the test's own on 127.0.0.1: anonymous login, binary transfers of
// the files it is given (others answer 550), passive and active data connections. Each
// control connection has a thread of its own (a client may keep one open while it opens
// the next); all are stopped and joined by the owner.
class LoopbackFtpServer {
 public:
  LoopbackFtpServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = Listen(&port_);
    thread_ = std::thread([this] { Serve(); });
  }
  // Order matters: joining the accept thread first stops `clients_` and `sessions_` from growing.
  // shutdown then makes each session's blocked recv return 0 so its thread can be joined. The
  // sockets are closed only after that.
  ~LoopbackFtpServer() {
    stop_ = true;
    closesocket(listener_);
    thread_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (SOCKET client : clients_) shutdown(client, SD_BOTH);
    }
    for (std::thread& session : sessions_) session.join();
    for (SOCKET client : clients_) closesocket(client);
    WSACleanup();
  }
  std::string Url(const std::string& path) const { return "ftp://127.0.0.1:" + std::to_string(port_) + path; }
  void Put(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = body;
  }

 private:
  // Used both for the control listener and for each PASV data listener. The port is written
  // through `port`.
  static SOCKET Listen(int* port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    *port = ntohs(address.sin_port);
    listen(s, 4);
    return s;
  }
  static bool Send(SOCKET s, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      int sent = send(s, text.data() + done, static_cast<int>(text.size() - done), 0);
      if (sent <= 0) return false;
      done += static_cast<size_t>(sent);
    }
    return true;
  }
  // A session thread starts while the lock is held, but Session never touches `clients_` or
  // `sessions_`.
  void Serve() {
    while (!stop_) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::lock_guard<std::mutex> lock(mutex_);
      clients_.push_back(client);
      sessions_.emplace_back([this, client] { Session(client); });
    }
  }
  // Per connection: unread bytes, at most one passive listener, the last PORT address, and the
  // working directory, which starts at "/".
  void Session(SOCKET client) {
    Send(client, "220 ready\r\n");
    std::string pending;
    SOCKET passive = INVALID_SOCKET;
    sockaddr_in active{};
    bool haveActive = false;
    std::string directory = "/";
    char buffer[1024];
    for (;;) {
      size_t end;
      // Reads until a full CRLF line is buffered. Bytes after it stay in `pending` for the next
      // command.
      while ((end = pending.find("\r\n")) == std::string::npos) {
        int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) {
          if (passive != INVALID_SOCKET) closesocket(passive);
          return;
        }
        pending.append(buffer, static_cast<size_t>(got));
      }
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      std::string verb = line.substr(0, line.find(' '));
      // Verbs are matched without regard to case, so "retr" works. The argument is everything
      // after the first space.
      for (char& c : verb) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      // A relative name is joined to the directory: directory "/pub/" with "a.zip" gives
      // "/pub/a.zip".
      std::string path = !argument.empty() && argument[0] == '/' ? argument : directory + argument;
      if (verb == "USER") {
        Send(client, "331 any password\r\n");
      } else if (verb == "PASS") {
        Send(client, "230 logged in\r\n");
      } else if (verb == "TYPE" || verb == "MODE" || verb == "STRU" || verb == "OPTS" || verb == "NOOP") {
        Send(client, "200 ok\r\n");
      } else if (verb == "SYST") {
        Send(client, "215 UNIX Type: L8\r\n");
      } else if (verb == "PWD") {
        Send(client, "257 \"" + directory + "\"\r\n");
      } else if (verb == "CWD") {
        // Keeps the trailing slash that relative paths rely on: "CWD /pub" sets "/pub/".
        directory = path.back() == '/' ? path : path + "/";
        Send(client, "250 ok\r\n");
      } else if (verb == "PASV") {
        int port = 0;
        if (passive != INVALID_SOCKET) closesocket(passive);
        passive = Listen(&port);
        haveActive = false;
        Send(client, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                         std::to_string(port % 256) + ")\r\n");
      } else if (verb == "PORT") {
        int a[6] = {};
        // Only the last two numbers are used. "127,0,0,1,200,10" gives port 51210. PORT does not
        // close an open passive listener, and RETR prefers the passive one.
        if (sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]) == 6) {
          active = sockaddr_in{};
          active.sin_family = AF_INET;
          active.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // only ever the loopback address
          active.sin_port = htons(static_cast<u_short>(a[4] * 256 + a[5]));
          haveActive = true;
          Send(client, "200 ok\r\n");
        } else {
          Send(client, "501 bad PORT\r\n");
        }
      } else if (verb == "SIZE" || verb == "RETR") {
        std::string body;
        bool found;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          auto it = files_.find(path);
          found = it != files_.end();
          if (found) body = it->second;
        }
        if (!found) {
          Send(client, "550 no such file\r\n");
          continue;
        }
        if (verb == "SIZE") {
          Send(client, "213 " + std::to_string(body.size()) + "\r\n");
          continue;
        }
        SOCKET data = INVALID_SOCKET;
        // 150 goes out before the data connection. In passive mode accept then blocks until the
        // client connects, and the listener serves this one transfer only.
        Send(client, "150 sending\r\n");
        if (passive != INVALID_SOCKET) {
          data = accept(passive, nullptr, nullptr);
          closesocket(passive);
          passive = INVALID_SOCKET;
        } else if (haveActive) {
          data = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
          if (connect(data, reinterpret_cast<sockaddr*>(&active), sizeof active) != 0) {
            closesocket(data);
            data = INVALID_SOCKET;
          }
        }
        // With neither mode set, `data` stays invalid and the reply is 425.
        bool sent = data != INVALID_SOCKET && Send(data, body);
        if (data != INVALID_SOCKET) {
          // Shutting down sending first lets the client see the end of the file before the socket
          // is closed.
          shutdown(data, SD_SEND);
          closesocket(data);
        }
        Send(client, sent ? "226 done\r\n" : "425 no data connection\r\n");
      } else if (verb == "QUIT") {
        Send(client, "221 bye\r\n");
        if (passive != INVALID_SOCKET) closesocket(passive);
        return;
      } else {
        Send(client, "502 not implemented\r\n");
      }
    }
  }

  SOCKET listener_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  // Keys are full paths as built in Session, such as "/pub/a.zip".
  std::map<std::string, std::string> files_;
  std::vector<SOCKET> clients_;        // closed by the destructor, after the sessions end
  std::vector<std::thread> sessions_;  // touched by the accepting thread until it is joined
};

}  // namespace tarn::test
