#pragma once
// Fixtures that would make a careless reader wait forever, and a deadline that turns such a
// wait into a test failure instead of a hang.

#include <QFile>
#include <QString>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace medifolha::teste {

// Gives a reader waiting on the pipe `fifo` an end of file: a writer that closes at once.
inline void soltar_fifo(const QString& fifo) {
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
}

// Runs `f` on its own thread. When it has not returned within `limite`, the pipe `fifo` gets a
// writer that closes at once, which ends any open() or read() waiting on it, and the result is
// false: the code under test waited on the pipe.
template <class F>
bool termina_a_tempo(F&& f, const QString& fifo,
                     std::chrono::milliseconds limite = std::chrono::seconds(10)) {
    std::promise<void> fim;
    auto feito = fim.get_future();
    std::thread t([&] {
        f();
        fim.set_value();
    });
    const bool a_tempo = feito.wait_for(limite) == std::future_status::ready;
    while (feito.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        soltar_fifo(fifo);
    t.join();
    return a_tempo;
}

inline bool criar_fifo(const QString& caminho) {
    return ::mkfifo(QFile::encodeName(caminho).constData(), 0600) == 0;
}

// A listening Unix socket at `caminho` (the path must be short); closed on destruction.
class Soquete {
public:
    explicit Soquete(const QString& caminho) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un endereco{};
        endereco.sun_family = AF_UNIX;
        const QByteArray nome = QFile::encodeName(caminho);
        if (fd_ < 0 || nome.size() >= static_cast<qsizetype>(sizeof endereco.sun_path))
            return;
        std::copy(nome.begin(), nome.end(), endereco.sun_path);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0 &&
              ::listen(fd_, 1) == 0;
    }
    ~Soquete() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Soquete(const Soquete&) = delete;
    Soquete& operator=(const Soquete&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

} // namespace medifolha::teste
