#pragma once
// The settings' "Banco de dados compartilhado" section: whether the history is kept on the
// practice's PostgreSQL server, where that server is and who connects, and "Testar conexão".
// The password is never part of it: PostgreSQL's own password file holds it, or it is asked
// once a run and kept in memory only.

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace medifolha {

inline constexpr int PORTA_PADRAO_POSTGRES = 5432;

struct DadosBanco {
    bool ligado = false;
    QString servidor;
    int porta = PORTA_PADRAO_POSTGRES;
    QString banco;
    QString usuario;
    // verify-full: the server's certificate must be valid for its name; otherwise TLS is used
    // when the server offers it.
    bool verificar_certificado = false;
    // The connection may go unencrypted (a server without TLS on the practice's own network).
    bool sem_criptografia = false;
    bool operator==(const DadosBanco&) const = default;
};

// What "Testar conexão" learnt, told in one sentence.
struct ResultadoTeste {
    enum class Tipo { Ok, SemSenha, SenhaErrada, Outro };
    Tipo tipo = Tipo::Outro;
    QString texto;
};

class SecaoBanco : public QWidget {
    Q_OBJECT

public:
    explicit SecaoBanco(const DadosBanco& dados, QWidget* pai = nullptr);

    DadosBanco dados() const;

    // Tries the connection with `senha` (empty: the password file's, if any). Runs on a
    // thread of its own: it must not touch a widget. Unset, "Testar conexão" says nothing.
    std::function<ResultadoTeste(const DadosBanco& dados, const QByteArray& senha)> testar;
    // The password kept for this run (empty when none), asked on the window's thread.
    std::function<QByteArray()> senha_guardada;
    // Asks the password, unseen; nothing when cancelled.
    std::function<std::optional<QByteArray>()> pedir_senha;
    // A password the server accepted (kept for the run), or an empty one to forget the kept one.
    std::function<void(const QByteArray&)> guardar_senha;

    // "Testar conexão": off the window's thread, under the busy cursor and with the button
    // disabled; the answer goes to `resultado_teste`. A server that wants a password the file
    // does not have makes it ask once and try again.
    void testar_conexao();

    // This build cannot reach a server: the section is shown, greyed, with `motivo` in the
    // result's line; what was saved stays as it was.
    void indisponivel(const QString& motivo);

    QCheckBox* caixa_ligado = nullptr;
    QLineEdit* ent_servidor = nullptr;
    QLineEdit* ent_porta = nullptr;
    QLineEdit* ent_banco = nullptr;
    QLineEdit* ent_usuario = nullptr;
    QCheckBox* caixa_verificar = nullptr;
    QCheckBox* caixa_sem_criptografia = nullptr;
    QPushButton* botao_testar = nullptr;
    QLabel* resultado_teste = nullptr;

private:
    void habilitar();
    bool disponivel_ = true;
    ResultadoTeste rodar_teste(const DadosBanco& dados, const QByteArray& senha);
};

} // namespace medifolha
