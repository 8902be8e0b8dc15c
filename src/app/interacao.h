#pragma once
// Everything modal the application asks of the user goes through this one interface, so tests
// can script the answers and record what was shown.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace medifolha {

class Interacao {
public:
    enum class Tipo { Informacao, Aviso, Erro };

    virtual ~Interacao() = default;

    // A message box; returns once the user has closed it.
    virtual void mensagem(QWidget* pai, Tipo tipo, const QString& titulo, const QString& texto) = 0;

    // A yes/no question; true for yes.
    virtual bool perguntar(QWidget* pai, const QString& titulo, const QString& texto) = 0;

    // The save-file dialog: the chosen path, or an empty string when cancelled. `sufixo` (without
    // the dot) is added to a name typed without one. `sugestao`: the name it starts with,
    // inside the folder it opens in when it holds one.
    virtual QString arquivo_para_salvar(QWidget* pai, const QString& filtro, const QString& sufixo,
                                        const QString& sugestao = {}) = 0;

    // The open-file dialog: the chosen path, or an empty string when cancelled.
    virtual QString arquivo_para_abrir(QWidget* pai, const QString& titulo,
                                       const QString& filtro) = 0;

    // A line of text (a name): what was typed, or nothing when cancelled.
    virtual std::optional<QString> pedir_texto(QWidget* pai, const QString& titulo,
                                               const QString& rotulo, const QString& inicial) = 0;
    // A password or PIN, typed unseen in a small dialog: its bytes (UTF-8), or nothing when
    // cancelled. The caller wipes them once used. Every seam has the real dialog. `botao`
    // names the confirming button (empty: "Assinar").
    virtual std::optional<QByteArray> pedir_segredo(QWidget* pai, const QString& titulo,
                                                    const QString& rotulo,
                                                    const QString& botao = {});
    // One of `opcoes`, `inicial` offered first: its index, or nothing when cancelled. Every
    // seam has the real dialog.
    virtual std::optional<int> escolher(QWidget* pai, const QString& titulo, const QString& rotulo,
                                        const QStringList& opcoes, int inicial);
};

// The real thing: Qt's message boxes and file dialogs.
class InteracaoQt : public Interacao {
public:
    void mensagem(QWidget* pai, Tipo tipo, const QString& titulo, const QString& texto) override;
    bool perguntar(QWidget* pai, const QString& titulo, const QString& texto) override;
    QString arquivo_para_salvar(QWidget* pai, const QString& filtro, const QString& sufixo,
                                const QString& sugestao = {}) override;
    QString arquivo_para_abrir(QWidget* pai, const QString& titulo, const QString& filtro) override;
    std::optional<QString> pedir_texto(QWidget* pai, const QString& titulo, const QString& rotulo,
                                       const QString& inicial) override;
};

} // namespace medifolha
