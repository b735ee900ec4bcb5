// SPDX-License-Identifier: GPL-3.0-or-later
#include "extras/tests/http_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Serves a prepared reply over loopback HTTP from a background thread and records what was asked.
// The constructor opens the listener and starts Serve, which passes one connection at a time to
// Answer; the test's thread sets the reply and reads the records under the same mutex. Waits last
// 20 ms at most, so the thread soon sees stop_ when the destructor joins it.
constexpr int kPollMs = 20;

int Listen(int *port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // The port is still 0 at bind, so the system picks a free one and getsockname reads it back.
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), n) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

TestResponder::TestResponder() {
  listener_ = Listen(&port_);
  // The listener and a first reply must be in place before the thread starts to use them.
  Reply(200, "");
  thread_ = std::thread([this] { Serve(); });
}

TestResponder::~TestResponder() {
  stop_ = true;
  // Joined before the listener closes, so Serve does not poll a closed descriptor.
  thread_.join();
  if (listener_ >= 0) close(listener_);
}

void TestResponder::Reply(int status, const std::string &body,
                          const std::vector<std::string> &headers) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " Reply\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  for (const std::string &h : headers) r += h + "\r\n";
  r += "\r\n" + body;
  std::lock_guard<std::mutex> g(m_);
  reply_ = r;
  // A new reply also ends an earlier Stall.
  stall_ = false;
}

void TestResponder::Stall() {
  std::lock_guard<std::mutex> g(m_);
  stall_ = true;
}

std::string TestResponder::Url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TestResponder::Requests() {
  std::lock_guard<std::mutex> g(m_);
  return requests_;
}

std::string TestResponder::LastHead() {
  std::lock_guard<std::mutex> g(m_);
  return lastHead_;
}

void TestResponder::Serve() {
  while (!stop_ && listener_ >= 0) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    Answer(client);
    close(client);
  }
}

void TestResponder::Answer(int client) {
  std::string request;
  char buffer[4096];
  while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    ssize_t n = read(client, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, (size_t)n);
  }
  std::string reply;
  bool stall;
  {
    // Recorded before anything is sent, so a client that has its reply finds its request in the
    // list; sending from a copy leaves the mutex free.
    std::lock_guard<std::mutex> g(m_);
    requests_.push_back(request.substr(0, request.find("\r\n")));
    lastHead_ = request.substr(0, request.find("\r\n\r\n"));
    reply = reply_;
    stall = stall_;
  }
  if (stall) {
    // Holds the connection open unanswered until the client closes it or the responder stops.
    while (!stop_) {
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, kPollMs) > 0 && read(client, buffer, sizeof buffer) <= 0) return;
    }
    return;
  }
  size_t sent = 0;
  while (sent < reply.size()) {
    // May take just part of the reply, hence the loop; MSG_NOSIGNAL turns a closed connection into
    // an error instead of a SIGPIPE that would end the test program.
    ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += (size_t)n;
  }
}

int ClosedPort() {
  int port = 0;
  int fd = Listen(&port);
  // Closing the listener leaves a port number that was free a moment ago and has nobody listening.
  if (fd >= 0) close(fd);
  return port;
}
