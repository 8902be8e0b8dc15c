#include "support/proxy_lento.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace medifolha::teste {

namespace {

using Relogio = std::chrono::steady_clock;

// What one side sent, due at the other side at `quando`; an empty piece is its end.
struct Pedaco {
    Relogio::time_point quando;
    std::string dados;
};

// One way of a connection: what was read from `de`, waiting to be written to `para`.
struct Sentido {
    int de = -1;
    int para = -1;
    std::deque<Pedaco> fila;
    bool fim_lido = false;    // `de` said it has nothing more
    bool fim_enviado = false; // and `para` was told so
};

struct Conexao {
    Sentido ida;   // client -> server
    Sentido volta; // server -> client
    ~Conexao() {
        ::close(ida.de);
        ::close(ida.para);
    }
    bool terminada() const { return ida.fim_enviado && volta.fim_enviado; }
};

void nao_bloquear(int s) {
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
}

int conectar(int porta) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(porta));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    const int sim = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim);
    nao_bloquear(s);
    return s;
}

} // namespace

ProxyLento::ProxyLento(int porta_destino, std::chrono::milliseconds atraso)
    : destino_(porta_destino), atraso_(atraso) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (escuta_ < 0 || ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(escuta_, 16) != 0 ||
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n) != 0 ||
        ::pipe2(acordar_, O_CLOEXEC) != 0) {
        const int erro = errno;
        if (escuta_ >= 0)
            ::close(escuta_);
        throw std::runtime_error("o proxy não pôde escutar: " + std::to_string(erro));
    }
    porta_ = ntohs(a.sin_port);
    nao_bloquear(escuta_);
    fio_ = std::thread([this] { laco(); });
}

ProxyLento::~ProxyLento() {
    const char c = 0;
    (void)!::write(acordar_[1], &c, 1);
    fio_.join();
    ::close(escuta_);
    ::close(acordar_[0]);
    ::close(acordar_[1]);
}

void ProxyLento::laco() {
    std::vector<std::unique_ptr<Conexao>> conexoes;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        std::vector<pollfd> fds{{acordar_[0], POLLIN, 0}, {escuta_, POLLIN, 0}};
        for (const auto& c : conexoes) {
            for (Sentido* s : {&c->ida, &c->volta})
                fds.push_back({s->de, static_cast<short>(s->fim_lido ? 0 : POLLIN), 0});
        }
        // Wakes for the next piece due, and at least this often.
        auto espera = std::chrono::milliseconds(20);
        const auto agora = Relogio::now();
        for (const auto& c : conexoes) {
            for (const Sentido* s : {&c->ida, &c->volta}) {
                if (!s->fila.empty())
                    espera = std::min(
                        espera, std::max(std::chrono::milliseconds(0),
                                         std::chrono::duration_cast<std::chrono::milliseconds>(
                                             s->fila.front().quando - agora)));
            }
        }
        ::poll(fds.data(), fds.size(), static_cast<int>(espera.count()));
        if (fds[0].revents)
            return;
        // Those accepted now were not polled yet.
        const std::size_t polladas = conexoes.size();
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int cliente = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
                if (cliente < 0)
                    break;
                const int servidor = conectar(destino_);
                if (servidor < 0) {
                    ::close(cliente);
                    continue;
                }
                const int sim = 1;
                ::setsockopt(cliente, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim);
                nao_bloquear(cliente);
                auto c = std::make_unique<Conexao>();
                c->ida.de = cliente;
                c->ida.para = servidor;
                c->volta.de = servidor;
                c->volta.para = cliente;
                conexoes.push_back(std::move(c));
            }
        }
        // Reads what came, each piece due after the delay.
        std::size_t i = 2;
        for (std::size_t k = 0; k < polladas; ++k) {
            const auto& c = conexoes[k];
            for (Sentido* s : {&c->ida, &c->volta}) {
                const short eventos = fds[i++].revents;
                if (s->fim_lido || !(eventos & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(s->de, buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    s->fila.push_back({Relogio::now() + atraso_,
                                       std::string(buffer.data(), static_cast<std::size_t>(n))});
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    s->fim_lido = true;
                    s->fila.push_back({Relogio::now() + atraso_, {}});
                }
            }
        }
        // Writes what is due, in order.
        const auto depois = Relogio::now();
        for (const auto& c : conexoes) {
            for (Sentido* s : {&c->ida, &c->volta}) {
                while (!s->fila.empty() && s->fila.front().quando <= depois) {
                    Pedaco& p = s->fila.front();
                    if (p.dados.empty()) {
                        ::shutdown(s->para, SHUT_WR);
                        s->fim_enviado = true;
                        s->fila.pop_front();
                        continue;
                    }
                    const ssize_t n = ::send(s->para, p.dados.data(), p.dados.size(), MSG_NOSIGNAL);
                    if (n <= 0) {
                        if (errno == EAGAIN || errno == EWOULDBLOCK)
                            break;
                        // The other side is gone: what it would have got goes nowhere.
                        s->fila.clear();
                        s->fim_lido = true;
                        s->fim_enviado = true;
                        break;
                    }
                    bytes_ += static_cast<std::uint64_t>(n);
                    p.dados.erase(0, static_cast<std::size_t>(n));
                    if (p.dados.empty())
                        s->fila.pop_front();
                }
            }
        }
        std::erase_if(conexoes, [](const auto& c) { return c->terminada(); });
    }
}

} // namespace medifolha::teste
