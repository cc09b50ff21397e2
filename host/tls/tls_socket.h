#pragma once

// The server side of a TLS connection, as an Asio stream that Beast reads
// and writes. OpenSSL reads and writes the non-blocking socket itself; the
// loop is asked to wait only when OpenSSL cannot go on. Asio's ssl::stream
// passes every record through a pair of memory BIOs and a buffer of its own,
// two more copies of every byte sent, and through the loop once per record.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <utility>

#include "text/c_handle.h"

namespace velmora::host {

class TlsSocket {
 public:
  using tcp = boost::asio::ip::tcp;
  using executor_type = tcp::socket::executor_type;
  using error_code = boost::system::error_code;

  // Takes `socket` over for a connection made with `context`. A TLS state
  // that cannot be made fails the first operation, not the constructor.
  TlsSocket(tcp::socket socket, SSL_CTX* context)
      : socket_(std::move(socket)), ssl_(SSL_new(context)) {
    error_code ignored;
    socket_.non_blocking(true, ignored);
    if (!ssl_) return;
    // A write may end after some whole records, like a socket's; and a
    // write resumed after a wait may come from a moved buffer.
    SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_set_fd(ssl_.get(), socket_.native_handle()) != 1) {
      ssl_.reset();
      return;
    }
    SSL_set_accept_state(ssl_.get());
  }

  executor_type get_executor() { return socket_.get_executor(); }
  tcp::socket& next_layer() { return socket_; }

  template <typename Handler>
  void async_handshake(Handler&& handler) {
    run([](SSL* ssl, std::size_t&) { return SSL_do_handshake(ssl); },
        [handler = std::forward<Handler>(handler)](error_code error, std::size_t) mutable {
          handler(error);
        });
  }

  // Sends the closing alert and waits for the peer's, so that whatever the
  // peer still sends is read before the socket closes (closing on unread
  // bytes would reset the connection under the reply's last bytes).
  template <typename Handler>
  void async_shutdown(Handler&& handler) {
    run(
        [](SSL* ssl, std::size_t&) {
          // 0: ours is sent; the second call looks for the peer's.
          const int result = SSL_shutdown(ssl);
          return result == 0 ? SSL_shutdown(ssl) : result;
        },
        [handler = std::forward<Handler>(handler)](error_code error, std::size_t) mutable {
          handler(error);
        });
  }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    const boost::asio::mutable_buffer into = FirstNonEmpty<boost::asio::mutable_buffer>(buffers);
    return run(
        [into](SSL* ssl, std::size_t& moved) {
          return into.size() == 0 ? 1 : SSL_read_ex(ssl, into.data(), into.size(), &moved);
        },
        std::forward<Token>(token));
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    const boost::asio::const_buffer from = FirstNonEmpty<boost::asio::const_buffer>(buffers);
    return run(
        [from](SSL* ssl, std::size_t& moved) {
          // OpenSSL returns after each record: as many go out in one turn
          // as the socket takes. A record it could not finish is left out
          // of the count, so the next write starts from its bytes, as
          // OpenSSL wants for its retry.
          const auto* bytes = static_cast<const char*>(from.data());
          while (moved < from.size()) {
            std::size_t written = 0;
            const int result = SSL_write_ex(ssl, bytes + moved, from.size() - moved, &written);
            if (result <= 0) return moved > 0 ? 1 : result;
            moved += written;
          }
          return 1;
        },
        std::forward<Token>(token));
  }

 private:
  template <typename Buffer, typename Buffers>
  static Buffer FirstNonEmpty(const Buffers& buffers) {
    auto at = boost::asio::buffer_sequence_begin(buffers);
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (; at != end; ++at) {
      Buffer buffer(*at);
      if (buffer.size() > 0) return buffer;
    }
    return Buffer();
  }

  // One OpenSSL call, repeated after each wait for the socket that OpenSSL
  // asks for, until it is done or fails.
  template <typename Attempt>
  class Operation {
   public:
    Operation(TlsSocket& owner, Attempt attempt) : owner_(owner), attempt_(std::move(attempt)) {}

    template <typename Self>
    void operator()(Self& self, error_code waited = {}) {
      if (waited) return self.complete(waited, 0);
      // OpenSSL holds the descriptor's number, not the socket: once the
      // socket is closed, that number may already be another connection's.
      if (!owner_.socket_.is_open()) return finish(self, boost::asio::error::bad_descriptor, 0);
      SSL* ssl = owner_.ssl_.get();
      if (ssl == nullptr) return finish(self, boost::asio::error::no_memory, 0);
      // Another connection of this thread may have left errors behind.
      ERR_clear_error();
      std::size_t moved = 0;
      const int result = attempt_(ssl, moved);
      if (result > 0) return finish(self, {}, moved);
      switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
          waited_ = true;
          return owner_.socket_.async_wait(tcp::socket::wait_read, std::move(self));
        case SSL_ERROR_WANT_WRITE:
          waited_ = true;
          return owner_.socket_.async_wait(tcp::socket::wait_write, std::move(self));
        case SSL_ERROR_ZERO_RETURN:
          return finish(self, boost::asio::error::eof, 0);
        default: {
          const unsigned long code = ERR_get_error();
          ERR_clear_error();
          // A peer gone without its closing alert looks like an ending, as
          // it does to a socket.
          if (code == 0) return finish(self, boost::asio::error::eof, 0);
          return finish(
              self, error_code(static_cast<int>(code), boost::asio::error::get_ssl_category()), 0);
        }
      }
    }

   private:
    // Never from inside the call that began the operation: Beast's loops
    // would go deeper with every piece instead of returning.
    template <typename Self>
    void finish(Self& self, error_code error, std::size_t moved) {
      if (waited_) return self.complete(error, moved);
      waited_ = true;
      boost::asio::post(
          owner_.socket_.get_executor(),
          [self = std::move(self), error, moved]() mutable { self.complete(error, moved); });
    }

    TlsSocket& owner_;
    Attempt attempt_;
    bool waited_ = false;
  };

  template <typename Attempt, typename Token>
  auto run(Attempt attempt, Token&& token) {
    return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
        Operation<Attempt>(*this, std::move(attempt)), token, socket_);
  }

  tcp::socket socket_;
  CHandle<SSL, SSL_free> ssl_;
};

}  // namespace velmora::host
